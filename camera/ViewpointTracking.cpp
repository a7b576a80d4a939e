/*
 * Ties each view to a viewpoint and turns that viewpoint's changes into requests to the rendering
 * service. AssignViewpoint swaps the held viewpoint under the view's lock when there is one.
 * SetupViewpoint then subscribes three handlers, with the view index as subscriber data, and
 * attaches the background rep; UnsetViewpoint undoes both and must run while the viewpoint is
 * still held. Viewpoint or viewport changes send the view size and camera without waiting. The end
 * of a viewpoint action sends a blocking reframe request and applies the camera it returns.
 */
#include "KRO3DStreamingViewer.h"
#include "KROGraphicWindow.h"
#include "VOZ/Node.h"
#include "camera/RemoteObjectTypes.h"
#include "viewer/ViewTable.h"
#include "viewer/WallClock.h"

// Answer threads look at a view's viewpoint under its lock: it changes under the lock too.
void KRO3DStreamingViewer::AssignViewpoint(ViewParameters& view, KRO3DViewpoint* viewpoint) {
  // Taking the reference before the lock keeps the locked section to the single assignment.
  KROPtr<KRO3DViewpoint> assigned(viewpoint);
  // A view without a mutex is written directly.
  if (!view.mutex) {
    view.viewpoint = std::move(assigned);
    return;
  }
  KROMutexLock lock(*view.mutex);
  view.viewpoint = std::move(assigned);
}

void KRO3DStreamingViewer::SetupViewpoint(ViewParameters& view, unsigned int viewIndex,
                                          KRO3DViewpoint* viewpoint) {
  // A null viewpoint still clears the view's viewpoint before returning.
  AssignViewpoint(view, viewpoint);
  if (!viewpoint) return;
  // The ids are kept so UnsetViewpoint can remove exactly these subscriptions; the viewIndex given
  // here comes back as KROSubscriberData in the handlers.
  view.viewpointModifiedCallbackId =
      AddCallback(viewpoint, KRO3DViewpoint::VIEWPOINT_MODIFIED(),
                  &KRO3DStreamingViewer::_OnViewpointModified, viewIndex);
  // Viewport changes go to the same handler as viewpoint changes, so both resend the camera and
  // size.
  view.viewportModifiedCallbackId =
      AddCallback(viewpoint, KRO3DViewpoint::VIEWPORT_MV_MODIFIED(),
                  &KRO3DStreamingViewer::_OnViewpointModified, viewIndex);
  view.viewpointActionEndedCallbackId =
      AddCallback(viewpoint, KRO3DViewpoint::VIEWPOINT_ACTION_ENDED(),
                  &KRO3DStreamingViewer::_OnViewpointReframed, viewIndex);
  if (view.backgroundRep) viewpoint->AddRep(view.backgroundRep.Get());
}

void KRO3DStreamingViewer::UnsetViewpoint(ViewParameters& view) {
  if (!view.viewpoint) return;
  KRO3DViewpoint* viewpoint = view.viewpoint.Get();
  // Each id is reset to 0, so a second UnsetViewpoint, or one on a view never set up, removes
  // nothing.
  for (unsigned int* id : {&view.viewpointModifiedCallbackId, &view.viewportModifiedCallbackId,
                           &view.viewpointActionEndedCallbackId}) {
    if (*id != 0) RemoveCallback(viewpoint, *id);
    *id = 0;
  }
  if (view.backgroundRep) viewpoint->RemoveRep(view.backgroundRep.Get());
  // Cleared last, because the removals above need the viewpoint that is still held.
  AssignViewpoint(view, nullptr);
}

void KRO3DStreamingViewer::GetViewSize(const ViewParameters& view, std::uint32_t& width,
                                       std::uint32_t& height) const {
  float x = 0, y = 0, w = 0, h = 0;
  view.viewpoint->GetViewport(x, y, w, h);
  if (w < 1 || h < 1) {
    w = GetSupport()->GetWidth();
    h = GetSupport()->GetHeight();
  }
  width = static_cast<std::uint32_t>(std::max(0.0f, w));
  height = static_cast<std::uint32_t>(std::max(0.0f, h));
}

void KRO3DStreamingViewer::_OnViewpointModified(const char* name, KROBaseUnknown*, KRONotification*,
                                                KROSubscriberData data, KROCallbackId) {
  const auto viewIndex = static_cast<unsigned int>(data);
  // The index comes from subscriber data, or 0 when called directly, so it is checked against the
  // table.
  if (viewIndex >= _Views.size() || !_Views[viewIndex].viewpoint) return;
  ViewParameters& view = _Views[viewIndex];

  // A viewpoint that left the window was replaced in a layout: rebind the views instead.
  if (name) {
    // Only a real notification has a name; direct calls skip the window check.
    KROGraphicWindow* window = GetWindow();
    if (window && !window->IsDisplayed(view.viewpoint.Get())) {
      _OnMultiviewModified(nullptr, nullptr, nullptr, 0, 0);
      return;
    }
  }

  // An activated view that is not connected has nobody to tell.
  if (!view.clientNode) return;
  std::uint32_t width = 0, height = 0;
  GetViewSize(view, width, height);
  VOZ::Parameters request = view.clientNode->CreateParameters();
  request.WriteUint32("width", width);
  request.WriteUint32("height", height);
  request.WriteUint64("timestamp", WallClockMilliseconds());
  // The caller owns this reference, released once the camera is written; with no camera nothing is
  // sent.
  KROVisCamera* camera = _GetVisCameraFromViewpoint(viewIndex);
  if (!camera) return;
  request.WriteObject<KROVisCamera>("camera", RemoteObjectType::kCamera, *camera);
  camera->Release();
  // Sent without waiting, with callbacks accounted under SetCamera.
  VOZNonBlockingCall(viewIndex, "streamingSetCamera", 1, request,
                     AccountedCallbacks(viewIndex, KROStreamingErrorEvent::SetCamera));
}

void KRO3DStreamingViewer::_OnViewpointReframed(const char*, KROBaseUnknown*, KRONotification*,
                                                KROSubscriberData data, KROCallbackId) {
  _SendReframe(static_cast<unsigned int>(data));
}

HRESULT KRO3DStreamingViewer::_SendReframe(unsigned int viewIndex) {
  if (viewIndex >= _Views.size()) return E_INVALIDARG;
  ViewParameters& view = _Views[viewIndex];
  if (!view.clientNode) return E_INVALID_STATE;

  // Stays E_FAIL when no answer arrives.
  HRESULT result = E_FAIL;
  KROVisCamera* camera = nullptr;
  // Capturing locals by reference holds only because CallAndWait returns after the answer is
  // handled.
  const VOZ::Callbacks callbacks([&](const VOZ::Parameters& answer) {
    // Either failure makes the result negative; a camera read is applied all the same.
    result = UpdateCallIdentifier(viewIndex, answer) |
             answer.ReadObject("camera", RemoteObjectType::kCamera, camera);
    return result;
  });
  view.clientNode->CallAndWait(view.nodeId, "streamingReframe", 1,
                               view.clientNode->CreateParameters(), callbacks);
  // A camera read even with a failed result is applied, then its reference released.
  if (camera) {
    _SetupViewpointFromSceneCamera(viewIndex, *camera, false);
    camera->Release();
  }
  return result;
}
