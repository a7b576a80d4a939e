/*
 * Connects, activates, disconnects and trims the streaming viewer's views, each an entry of a
 * ViewTable. ConnectView first tears down any earlier connection of the view. It then creates and
 * selects a client node, gives the entry a lock through SetLock, and activates the view, which
 * subscribes it to its streaming events. It presents frames until the first picture arrives, and
 * any failure along the way is undone through DisconnectView. SetViewActivation and DisconnectView
 * both end in CheckAndResetGlobalState, which keeps the environment overload and the background
 * listener only while some view streams. Fields that frame and answer threads read are changed
 * under the entry's lock.
 */
#include <memory>
#include <optional>
#include <thread>

#include "JSON/JOStream.h"
#include "KRO3DStreamingViewer.h"
#include "KROGraphicWindow.h"
#include "KROSystem.h"
#include "KROVisInfiniteEnvDeactivationOverload.h"
#include "VOZ/Commands.h"
#include "VOZ/Node.h"
#include "Vorn/Trace.h"
#include "viewer/ViewTable.h"

namespace {

constexpr const char* kPoolName = "QuentarNativeClientPoolName";
constexpr const char* kCanDisconnectVariable =
    "KRO3DStreamingViewer_SetCanDisconnectFromHypervisor";
constexpr const char* kClientNodeCategory = "ClientNode";
// Bounds ConnectView's wait for the first picture; a view that still has no texture after it fails
// with E_ACCESSDENIED.
constexpr auto kFirstPictureWait = std::chrono::seconds(30);

// Self-sized converters serve the same three types for which NeedsTransportSetUp holds; JPEG and
// view-sized raw sessions need no transport set-up.
std::unique_ptr<FrameImageConverter> ConverterFor(Vis::SessionType type) {
  switch (type) {
    case Vis::kJpegSession:
      return std::make_unique<JpegFrameConverter>();
    case Vis::kViewSizedRawSession:
      return std::make_unique<ViewSizedFrameConverter>();
    case Vis::kH264Session:
    case Vis::kWebRTCSession:
    case Vis::kSelfSizedRawSession:
      return std::make_unique<SelfSizedFrameConverter>();
    default:
      return nullptr;  // frames of unknown transports are consumed unseen
  }
}

bool NeedsTransportSetUp(Vis::SessionType type) {
  return type == Vis::kH264Session || type == Vis::kWebRTCSession ||
         type == Vis::kSelfSizedRawSession;
}

}  // namespace

// Every trace of the viewer starts from this context, which carries the viewer's identifier.
JSON::JOStream KRO3DStreamingViewer::TraceContext() const {
  JSON::JOStream context;
  context.Add("viewerID", _TraceID);
  context.Add("version", "1.18.1");
  return context;
}

HRESULT KRO3DStreamingViewer::ConnectView(unsigned int view, const NodeParams& node) {
  if (node.sessionType == Vis::kNoSession) return E_INVALIDARG;
  // A view with no viewpoint is refused only while auto-disconnect is on.
  if (!GetViewpointFromViewIndex(view) && _AutoDisconnect) return E_INVALID_STATE;
  // Without connection parameters there is nobody to connect to: nothing changes.
  if (!_Commands) return E_INVALID_STATE;

  JSON::JOStream context = TraceContext();
  context.Add("viewID", view);
  Vorn::Trace trace(kTracesTag, "ConnectView", context);
  // Ends the trace with an optional warning and returns the result; it is used only before the
  // view has a lock, when there is no connection to undo.
  const auto fail = [&](const char* warning, HRESULT result) {
    if (warning) trace.Warning(kClientNodeCategory, warning);
    trace.End(result);
    return result;
  };

  // The table only grows here: connecting view 4 in a table of 2 appends entries 2 to 4, and
  // entries 2 and 3 stay unconnected.
  if (view >= _Views.size()) _Views.Resize(view + 1);
  // Host listeners run while the view connects (its first camera, its first pictures) may
  // disconnect it or drop it from the table: the entry is held, and the connection goes on only
  // while it is still that view's and connected.
  const std::shared_ptr<ViewParameters> entry = _Views.Find(view);
  const auto stillConnected = [&] { return _Views.Holds(view, *entry) && entry->mutex; };
  // Tears down a connection the view may already have; on an unconnected entry it returns at once.
  DisconnectView(*entry);

  Vorn::NodeSettings settings;
  // Only whether the variable is set matters, not its value.
  settings.SetCanDisconnectFromHypervisor(KROGetEnv(kCanDisconnectVariable) != nullptr);
  VOZ::Node* clientNode = _Commands->CreateNode(kPoolName, settings);
  entry->clientNode = clientNode;
  // The node is stored before the check, so after a creation failure the entry holds no client
  // node.
  if (!clientNode) return fail("Unable to initialize client node", E_ACCESSDENIED);

  // Fills entry->nodeId with the node the server selects by the session identifier.
  const HRESULT selected =
      clientNode->Select(node.serverName.ToStdString(), entry->nodeId,
                         Vorn::Criterion::Identifier(node.sessionId.ToStdString()));
  if (FAILED(selected)) {
    clientNode->Stop();
    entry->clientNode = nullptr;
    return fail("Unable to connect to Nimbrel hypervisor", selected);
  }

  entry->sessionId = node.sessionId;
  entry->serverName = node.serverName;
  entry->sessionType = node.sessionType;
  // From here the view counts as connected, so every later failure goes through failConnected,
  // which disconnects it.
  _Views.SetLock(*entry, std::make_shared<KROMutex>(0, 1, 0));
  // Created once per entry and kept across reconnections.
  if (!entry->backgroundRep) entry->backgroundRep = KROPtr<KRO3DRep>::Adopt(CreateBackgroundRep());

  // An error of the view while it waits for its first picture ends the wait at once.
  const KROCallbackId initErrorCallback =
      AddCallback(this, STREAMING_ERROR(), &KRO3DStreamingViewer::_OnViewInitError, view);
  const auto failConnected = [&](const char* warning, HRESULT result) {
    RemoveCallback(this, initErrorCallback);
    // A view that a listener already dropped from the table is not disconnected again through its
    // index.
    if (_Views.Holds(view, *entry)) DisconnectView(view);
    return fail(warning, result);
  };

  if (const HRESULT activated = SetViewActivation(view, true); FAILED(activated)) {
    return failConnected("Unable to subscribe to Nimbrel hypervisor", activated);
  }
  // Transport set-up is skipped when a listener disconnected the view during activation; the
  // connection then fails with E_FAIL and no warning.
  if (NeedsTransportSetUp(node.sessionType) &&
      (!stillConnected() || FAILED(_CreateWebRTCSession(view, node.sessionType)))) {
    return failConnected(nullptr, E_FAIL);
  }
  if (stillConnected()) entry->frameConverter = ConverterFor(node.sessionType);

  // Presentation runs here, on the waiting thread: frames arrive on node threads meanwhile.
  const auto start = _MonotonicClock();
  // The loop ends on the first texture, a node cleared by an init error, a view disconnected or
  // dropped, or an elapsed wait. Each pass presents through _OnSwap and then yields to the node
  // threads.
  while (stillConnected() && !entry->texture && entry->clientNode &&
         _MonotonicClock() - start < kFirstPictureWait) {
    _OnSwap(nullptr, nullptr, nullptr, 0, 0);
    std::this_thread::yield();
  }
  if (!stillConnected() || !entry->texture || !entry->clientNode) {
    return failConnected("Unable to render an initial image", E_ACCESSDENIED);
  }
  RemoveCallback(this, initErrorCallback);

  // Sets the view's highlight parameters and waits for the node's answer before returning.
  VOZ::Parameters highlight = entry->clientNode->CreateParameters();
  highlight.WriteString("pickingMode", "visu_mode");
  highlight.WriteInt32("objectType", 0);
  entry->clientNode->CallAndWait(entry->nodeId, "streamingUpdateHighlightPreHighlightParams", 1,
                                 highlight, VOZ::Callbacks({}));
  UpdateIndicator(view);
  _SendReframe(view);
  trace.End(S_OK);
  return S_OK;
}

void KRO3DStreamingViewer::_OnViewInitError(const char*, KROBaseUnknown*,
                                            KRONotification* notification, KROSubscriberData data,
                                            KROCallbackId) {
  const auto view = static_cast<unsigned int>(data);
  if (!notification || view >= _Views.size()) return;
  // Errors of other views are ignored; the index comes from the subscriber data given in
  // ConnectView.
  if (static_cast<KROStreamingEvent*>(notification)->GetViewID() != view) return;
  ViewParameters& entry = _Views[view];
  if (VOZ::Node* node = entry.clientNode) {
    node->Stop();
    // Handlers on other threads read the node under the view's lock.
    std::optional<KROMutexLock> lock;
    // An unconnected entry has no lock to take, so the node is then cleared without one.
    if (entry.mutex) lock.emplace(*entry.mutex);
    entry.clientNode = nullptr;
  }
}

void KRO3DStreamingViewer::DisconnectView(unsigned int view) {
  if (view >= _Views.size()) return;
  // Redraws once the entry is emptied.
  DisconnectView(_Views[view]);
  Draw();
}

// The node is stopped first, so that no answer or frame arrives while the entry is unbound and
// emptied; answer handlers refuse an entry without a lock.
void KRO3DStreamingViewer::DisconnectView(ViewParameters& entry) {
  // An entry without a lock has no connection to undo.
  if (!entry.mutex) return;
  if (VOZ::Node* node = entry.clientNode) {
    // Unsubscribing, stopping the animation and stopping the WebRTC session all use the node, so
    // they come before the node stops.
    if (entry.active) node->Unsubscribe(entry.subscriptionId);
    if (entry.animationActive) {
      node->CallAndWait(entry.nodeId, "stopAnimation", 1, node->CreateParameters(),
                        VOZ::Callbacks({}));
    }
    if (entry.webRTCSession) entry.webRTCSession->Stop();
    node->Stop();
  }
  UnsetViewpoint(entry);
  entry.webRTCSession = nullptr;
  entry.subscriptionId = 0;
  entry.active = false;
  entry.animationActive = false;
  {
    // Frame and answer threads use these fields under the view's lock, so they are cleared under
    // it.
    KROMutexLock lock(*entry.mutex);
    entry.clientNode = nullptr;
    entry.displayedFrameId = kEmptyString;
    entry.frameQueue.clear();
    entry.frameConverter.reset();
    // -1 marks that no focus distance is pending.
    entry.pendingFocusDistance.store(-1.0f);
    // Queued events are released oldest first, never dispatched.
    while (!entry.pickEventQueue.empty()) entry.pickEventQueue.pop_front();
    while (!entry.errorEventQueue.empty()) entry.errorEventQueue.pop_front();
    entry.statistics.reset();
  }
  // Clearing the lock is what marks the entry disconnected; a LockedView made afterwards finds no
  // lock and stays empty.
  _Views.SetLock(entry, nullptr);
  entry.texture = nullptr;
  // The view no longer streams, so the overload and background listener may go.
  CheckAndResetGlobalState();
}

HRESULT KRO3DStreamingViewer::SetViewActivation(unsigned int view, bool activate) {
  const HRESULT result = SetViewActivationInternal(view, activate);
  if (FAILED(result)) return result;
  if (view < _Views.size()) {
    // Only an active view gets the viewpoint-modified notification, with its index as data; both
    // activation and deactivation redraw.
    if (_Views[view].active) _OnViewpointModified(nullptr, nullptr, nullptr, view, 0);
    Draw();
  }
  return result;
}

HRESULT KRO3DStreamingViewer::SetViewActivationInternal(unsigned int view, bool activate) {
  if (view >= _Views.size()) return E_INVALID_STATE;
  ViewParameters& entry = _Views[view];
  // Asking for the state the view already has gives S_FALSE with a node and E_INVALID_STATE
  // without; for example, activating an active connected view returns S_FALSE.
  if (entry.active == activate) return entry.clientNode ? S_FALSE : E_INVALID_STATE;

  if (activate) {
    // Without a node the view is still marked active, with no subscription.
    if (entry.clientNode) {
      const HRESULT subscribed = entry.clientNode->Subscribe(
          entry.nodeId, "StreamingEvent",
          [this, view](const VOZ::Parameters& record) { _OnReceiveStream(view, record); },
          entry.subscriptionId);
      // A failed subscription leaves the view inactive and skips the global-state update.
      if (FAILED(subscribed)) return E_UNEXPECTED;
    }
    entry.active = true;
    SetupViewpoint(entry, view, GetViewpointFromViewIndex(view));
  } else {
    UnsetViewpoint(entry);
    if (entry.clientNode) {
      if (entry.animationActive) {
        // Deactivation stops the animation without waiting for the answer, unlike DisconnectView.
        VOZNonBlockingCall(view, "stopAnimation", 1, entry.clientNode->CreateParameters(),
                           VOZ::Callbacks({}));
        entry.animationActive = false;
      }
      entry.clientNode->Unsubscribe(entry.subscriptionId);
    }
    entry.subscriptionId = 0;
    entry.active = false;
    // Frame handlers compare the frames they queue with it, under the lock.
    std::optional<KROMutexLock> lock;
    // The lock is taken only when the view is connected.
    if (entry.mutex) lock.emplace(*entry.mutex);
    entry.displayedFrameId = kEmptyString;
  }
  CheckAndResetGlobalState();
  return S_OK;
}

void KRO3DStreamingViewer::CheckAndResetGlobalState() {
  bool streaming = false;
  // Stops at the first view that is active or holds a WebRTC session.
  for (std::size_t index = 0; index < _Views.size() && !streaming; ++index) {
    streaming = _Views[index].active || _Views[index].webRTCSession;
  }
  KROVizViewer* vizViewer = GetVizViewer();
  // The background listener is removed and re-added on each call, so registrations do not pile up
  // across calls.
  if (_BackgroundChangedCallbackId != 0) {
    RemoveCallback(vizViewer, static_cast<KROCallbackId>(_BackgroundChangedCallbackId));
  }
  _BackgroundChangedCallbackId = 0;
  KROGraphicWindow* window = GetWindow();
  if (streaming) {
    // The overload is created once and kept while any view streams; it turns off the grid, the
    // plane and the advanced effects.
    if (!_EnvironmentOverload) {
      auto overload = KROPtr<KROVisInfiniteEnvDeactivationOverload>::Adopt(
          new KROVisInfiniteEnvDeactivationOverload);
      overload->DeactivateGrid();
      overload->DeactivatePlane();
      overload->DeactivateAdvancedEffects();
      if (window) window->InstallInfiniteEnvOverload(overload.Get());
      _EnvironmentOverload = overload;
    }
    _BackgroundChangedCallbackId = static_cast<int>(AddCallback(
        vizViewer, VIEWER_BACKGROUND_CHANGED(), &KRO3DStreamingViewer::_OnSettingModified, 0));
  } else {
    // When no view streams, the overload is taken off the window and released.
    if (window) window->RemoveInfiniteEnvOverload(_EnvironmentOverload.Get());
    _EnvironmentOverload = nullptr;
  }
}

void KRO3DStreamingViewer::ActivateAutoDisconnect(bool on) {
  if (on == _AutoDisconnect) return;
  _AutoDisconnect = on;
  // Only turning auto-disconnect on trims the table; turning it off keeps all entries.
  if (!on) return;

  // At least one entry stays. With two displayed viewpoints and five entries, entries 2 to 4 are
  // disconnected and dropped; with none displayed, only entry 0 stays.
  const std::size_t count = std::max<std::size_t>(DisplayedLayoutViewpoints().size(), 1);
  for (std::size_t index = count; index < _Views.size(); ++index) {
    DisconnectView(_Views[index]);
    // Released here, on this thread, whoever else still holds the entry.
    _Views[index].backgroundRep = nullptr;
  }
  _Views.Resize(count);
}

void KRO3DStreamingViewer::DeclareAnimationActivity(unsigned int view, bool running) {
  // Animation is recorded only for active views, and out-of-range indices are ignored.
  if (view < _Views.size()) _Views[view].animationActive = running && _Views[view].active;
}
