/*
 * Gives tests direct access to a KRO3DStreamingViewer's private view table, callback ids, clocks
 * and handlers by naming its members. It holds only a reference, so it must not outlive the viewer
 * it was given. Most methods just forward, but a few repeat steps a connection would take, so that
 * one view can be put into a chosen state without SetConnectionParameters. MarkConnected gives an
 * entry its lock, and AttachNode builds the context, the commands and a selected client node.
 * HookPresentationToDraws and ForwardDeviceEvents add the window subscriptions a connection would
 * add.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KRO3DStreamingViewer.h"
#include "KROGraphicWindow.h"
#include "KROVisInfiniteEnvDeactivationOverload.h"
#include "TECIWebRTCClientSession.h"
#include "VOZ/Commands.h"
#include "VOZ/Node.h"
#include "Vorn/Context.h"
#include "frames/KRO3DStreamingStatistics.h"
#include "interaction/KRO3DStreamingIndicator.h"
#include "viewer/ViewTable.h"

// The narrow door through which tests reach the viewer's private state.
class KRO3DStreamingViewerTestAccess {
 public:
  explicit KRO3DStreamingViewerTestAccess(KRO3DStreamingViewer& viewer) : _Viewer(viewer) {}

  ViewTable& Views() { return _Viewer._Views; }
  ViewParameters& View(unsigned int index) { return _Viewer._Views[index]; }
  // Only ever grows: a size at or below the current one is ignored, so callers may pass index + 1
  // without checking first.
  void GrowViews(std::size_t size) {
    if (size > _Viewer._Views.size()) _Viewer._Views.Resize(size);
  }
  void Clean() { _Viewer.Clean(); }
  // Passes the entry itself, by reference, to the viewer's disconnection.
  void Disconnect(unsigned int index) { _Viewer.DisconnectView(_Viewer._Views[index]); }
  bool IsExposed() const { return _Viewer.IsExposed(); }
  std::uint32_t TraceID() const { return _Viewer._TraceID; }
  // These return references, so tests can plant ids before Clean and then read what Clean left.
  int& MainViewpointCallbackId() { return _Viewer._MainViewpointCallbackId; }
  int& DeviceActionCallbackId() { return _Viewer._DeviceActionCallbackId; }
  int& ExposeCallbackId() { return _Viewer._ExposeCallbackId; }

  // What a connection gives an entry that the skeleton's tests need: its lock.
  void MarkConnected(unsigned int index) {
    // The lock goes in through the table's SetLock as a shared KROMutex, the same path AttachNode
    // takes.
    _Viewer._Views.SetLock(_Viewer._Views[index], std::make_shared<KROMutex>(0, 1, 0));
  }

  // Activates view `index` on the main viewpoint, connected or not.
  void Activate(unsigned int index) {
    ViewParameters& entry = _Viewer._Views[index];
    entry.active = true;
    // Binds the entry to the main viewpoint even when it has no node, which lets camera and
    // viewpoint code run without a connection.
    _Viewer.SetupViewpoint(entry, index, _Viewer.GetMain3DViewpoint());
  }

  // Connects view `index` to the rendering node (serverName, sessionId) behind `url` and binds
  // it, active, to the main viewpoint, the way a connection does; false when selection fails.
  bool AttachNode(unsigned int index, const std::string& url, const std::string& serverName,
                  const std::string& sessionId, std::chrono::milliseconds callTimeout) {
    // The context and commands are made once per viewer and reused by every later attach. The call
    // timeout therefore only takes effect on the first attach.
    if (!_Viewer._Context) {
      _Viewer._Context = std::make_unique<Vorn::Context>(url, false);
      _Viewer._Context->SetCallTimeout(callTimeout);
      _Viewer._Commands = std::make_unique<VOZ::Commands>(*_Viewer._Context, "");
    }
    // Grows the table first so that `index` names an existing entry.
    GrowViews(index + 1);
    ViewParameters& entry = _Viewer._Views[index];
    entry.clientNode = _Viewer._Commands->CreateNode("QuentarNativeClientPoolName", {});
    // False either when no node could be created or when Select fails. In the second case
    // clientNode stays set but the entry gets no session id, lock or activation.
    if (!entry.clientNode ||
        FAILED(entry.clientNode->Select(serverName, entry.nodeId,
                                        Vorn::Criterion::Identifier(sessionId)))) {
      return false;
    }
    entry.sessionId = sessionId;
    // Only after a successful selection does the entry get its session id, its lock, activation
    // and its viewpoint.
    _Viewer._Views.SetLock(entry, std::make_shared<KROMutex>(0, 1, 0));
    entry.active = true;
    _Viewer.SetupViewpoint(entry, index, _Viewer.GetMain3DViewpoint());
    return true;
  }
  HRESULT SubscribeToFrames(unsigned int index) {
    ViewParameters& entry = _Viewer._Views[index];
    // The handler captures this access object and the index, so the access must outlive the
    // subscription. The subscription id is written into the entry.
    return entry.clientNode->Subscribe(
        entry.nodeId, "StreamingEvent",
        [this, index](const VOZ::Parameters& record) { _Viewer._OnReceiveStream(index, record); },
        entry.subscriptionId);
  }

  // Camera conversion.
  KROVisCamera* CameraFromViewpoint(unsigned int view) {
    return _Viewer._GetVisCameraFromViewpoint(view);
  }
  void ApplyCamera(unsigned int view, const KROVisCamera& camera, bool mute) {
    _Viewer._SetupViewpointFromSceneCamera(view, camera, mute);
  }
  // Drops the view's VIEWPOINT_MODIFIED subscription.
  void Unsubscribe(unsigned int view) {
    ViewParameters& entry = _Viewer._Views[view];
    // Removes the subscription by its stored id, then zeroes the id so the entry no longer records
    // one.
    _Viewer.RemoveCallback(entry.viewpoint.Get(), entry.viewpointModifiedCallbackId);
    entry.viewpointModifiedCallbackId = 0;
  }

  void SetMonotonicClock(std::function<std::chrono::steady_clock::time_point()> clock) {
    _Viewer._MonotonicClock = std::move(clock);
  }
  KROVisInfiniteEnvDeactivationOverload* EnvironmentOverload() const {
    return _Viewer._EnvironmentOverload.Get();
  }
  int BackgroundChangedCallbackId() const { return _Viewer._BackgroundChangedCallbackId; }

  // What an initialisation error does to a view: its node stops.
  void StopNode(unsigned int view) {
    ViewParameters& entry = _Viewer._Views[view];
    // Stops the node and forgets it, while the entry keeps its session id and other fields. Later
    // sends then skip the view, and a reframe returns E_INVALID_STATE.
    entry.clientNode->Stop();
    entry.clientNode = nullptr;
  }
  HRESULT SendReframe(unsigned int view) { return _Viewer._SendReframe(view); }

  // Multiple viewpoints.
  KRO3DViewpoint* ViewpointFromViewIndex(unsigned int view) {
    return _Viewer.GetViewpointFromViewIndex(view);
  }
  void MultiviewModified(const char* name) {
    _Viewer._OnMultiviewModified(name, nullptr, nullptr, 0, 0);
  }
  void CursorOffset(KRO3DViewpoint& viewpoint, int& x, int& y, bool flip) {
    _Viewer.GetMultiviewCursorOffset(viewpoint, x, y, flip);
  }

  // The call channel.
  void AccountedCall(unsigned int view, const std::string& function,
                     KROStreamingErrorEvent::Action action,
                     const VOZ::Parameters& parameters = {}) {
    // Sends `function` without waiting for the answer, with the viewer's accounted callbacks for
    // `action` attached.
    _Viewer.VOZNonBlockingCall(view, function, 1, parameters,
                               _Viewer.AccountedCallbacks(view, action));
  }
  HRESULT UpdateCallIdentifier(unsigned int view, const VOZ::Parameters& answer) {
    return _Viewer.UpdateCallIdentifier(view, answer);
  }
  void RegisterFailedAction(unsigned int view, KROStreamingErrorEvent::Action action,
                            const VOZ::Parameters& error) {
    _Viewer.RegisterFailedAction(view, action, error);
  }
  bool CheckLastestImage() { return _Viewer.CheckLastestImage(); }
  void OnSwap() { _Viewer._OnSwap(nullptr, nullptr, nullptr, 0, 0); }
  void ViewSize(unsigned int view, std::uint32_t& width, std::uint32_t& height) {
    _Viewer.GetViewSize(_Viewer._Views[view], width, height);
  }
  // Presentation at the end of every draw, as the connection parameters set it up.
  void HookPresentationToDraws() {
    // AddCallback's id is narrowed to the int field in which the viewer keeps it.
    _Viewer._EndingDrawCallbackId = static_cast<int>(
        _Viewer.AddCallback(_Viewer.GetWindow(), KROGraphicWindow::GRAPHICWINDOW_ENDING_DRAW(),
                            &KRO3DStreamingViewer::_OnSwap, 0));
  }
  HRESULT OnReceiveStream(unsigned int view, const VOZ::Parameters& record) {
    return _Viewer._OnReceiveStream(view, record);
  }

  // Interaction.
  void OnPick(unsigned int view, const VOZ::Parameters& answer, bool addModifier) {
    _Viewer._OnPick(view, answer, addModifier);
  }
  void OnPickTrap(unsigned int view, const VOZ::Parameters& answer, bool addModifier) {
    _Viewer._OnPickTrap(view, answer, addModifier);
  }
  void OnMiddlePick(unsigned int view, const VOZ::Parameters& answer) {
    _Viewer._OnMiddlePick(view, answer);
  }
  void DispatchQueuedEvents(unsigned int view) { _Viewer.DispatchQueuedEvents(view); }
  void UpdateIndicator(unsigned int view) { _Viewer.UpdateIndicator(view); }
  KRO3DStreamingIndicator* Indicator() const { return _Viewer._Indicator.Get(); }
  // Mouse and keyboard forwarding, as the connection parameters set it up.
  void ForwardDeviceEvents() {
    _Viewer._DeviceActionCallbackId =
        static_cast<int>(_Viewer.AddCallback(_Viewer.GetWindow(), KROGraphicWindow::DEVICE_ACTION(),
                                             &KRO3DStreamingViewer::_SendDeviceEventCB, 0));
  }
  bool AddModifier() const { return _Viewer._AddModifier; }

  // H.264 and its statistics.
  HRESULT CreateTransportSession(unsigned int view, Vis::SessionType type) {
    return _Viewer._CreateWebRTCSession(view, type);
  }
  void SetWallClock(std::function<std::uint64_t()> clock) { _Viewer._WallClock = std::move(clock); }
  // WebRTC pictures.
  static WebRTCFrameCallback FrameCallback() { return &KRO3DStreamingViewer::_FrameReadyCB; }
  // Re-exported so tests can check the queue bound against the viewer's own constant.
  static constexpr std::uint32_t kMaxCumulatedEvents = KRO3DStreamingViewer::kMaxCumulatedEvents;
  // Whether the process's next statistics sample is its very first, which only starts the clock.
  static void SetFirstSampleOfProcess(bool first) {
    // A static of the statistics class, so setting it affects every viewer later made in the same
    // process.
    KRO3DStreamingStatistics::s_FirstSampleOfProcess = first;
  }
  static std::uint16_t SampleCount(const KRO3DStreamingStatistics& statistics) {
    return statistics.m_NbStat;
  }

 private:
  KRO3DStreamingViewer& _Viewer;
};
