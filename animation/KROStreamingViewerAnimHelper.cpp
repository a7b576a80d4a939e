/*
 * Steers the animation of one view of a streaming viewer, looking up that view's client node
 * afresh on each call from the viewer's view table. Calls are fire-and-forget. CallFunction
 * updates the view's animation-active flag, starts a non-blocking call and answers S_OK. A later
 * failure is reported through the viewer's accounted callbacks as the error action FailureAction
 * picks.
 */
#include "animation/KROStreamingViewerAnimHelper.h"

#include "KRO3DStreamingViewer.h"
#include "VOZ/Callbacks.h"
#include "viewer/ViewTable.h"

KRO_IMPLEMENT_CLASS(KROStreamingViewerAnimHelper, KROStreamingAnimationHelper)

namespace {

// CallPlay, and any code not listed, is reported as PlayAnimation.
KROStreamingErrorEvent::Action FailureAction(KROStreamingAnimationHelper::VOZCalledFunction call) {
  switch (call) {
    case KROStreamingAnimationHelper::CallPause:
      return KROStreamingErrorEvent::PauseAnimation;
    case KROStreamingAnimationHelper::CallResume:
      return KROStreamingErrorEvent::ResumeAnimation;
    case KROStreamingAnimationHelper::CallStop:
      return KROStreamingErrorEvent::StopAnimation;
    case KROStreamingAnimationHelper::CallSetActiveFrame:
      return KROStreamingErrorEvent::SetActiveFrame;
    default:
      return KROStreamingErrorEvent::PlayAnimation;
  }
}

}  // namespace

KROStreamingViewerAnimHelper::KROStreamingViewerAnimHelper(KRO3DStreamingViewer& viewer,
                                                           unsigned viewIndex)
    : _Viewer(viewer), _ViewIndex(viewIndex) {
  _Viewer.AddRef();
}

KROStreamingViewerAnimHelper::~KROStreamingViewerAnimHelper() {
  _Viewer.Release();
}

VOZ::Node* KROStreamingViewerAnimHelper::GetNode(Vorn::NodeId& nodeId) const {
  if (_ViewIndex >= _Viewer._Views.size()) return nullptr;
  const ViewParameters& view = _Viewer._Views[_ViewIndex];
  // A view without a mutex or a client node counts as not connected, and the base class then
  // answers E_INVALID_STATE.
  if (!view.mutex || !view.clientNode) return nullptr;
  nodeId = view.nodeId;
  return view.clientNode;
}

HRESULT KROStreamingViewerAnimHelper::CallFunction(VOZ::Node* node, Vorn::NodeId /*nodeId*/,
                                                   const VOZ::Parameters& parameters,
                                                   VOZCalledFunction function) const {
  if (_ViewIndex >= _Viewer._Views.size()) return E_UNEXPECTED;
  ViewParameters& view = _Viewer._Views[_ViewIndex];
  if (!view.active) return E_INVALID_STATE;
  // Listing frames never goes through here, and a node other than the view's current client node
  // is refused.
  if (function == CallGetFrames || node != view.clientNode) return E_UNEXPECTED;
  // Deactivation and disconnection stop what still plays.
  if (function == CallPlay || function == CallResume) view.animationActive = true;
  if (function == CallPause || function == CallStop) view.animationActive = false;
  int version = 0;
  const KROUnicodeString& name = GetFunctionName(function, version);
  _Viewer.VOZNonBlockingCall(_ViewIndex, name, version, parameters,
                             _Viewer.AccountedCallbacks(_ViewIndex, FailureAction(function)));
  // S_OK only means the call was started; its outcome arrives later through the callbacks.
  return S_OK;
}
