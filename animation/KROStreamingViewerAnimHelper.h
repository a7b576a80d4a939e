#pragma once

#include "KROStreamingAnimationHelper.h"
#include "KROStreamingErrorEvent.h"

// Animation steering of one view of a viewer, which it keeps alive: calls go through the viewer's
// call accounting, failures become the viewer's error events, and the view's animation-active flag
// follows what was asked. Answers E_INVALID_STATE while the view is not connected or not active.
class KROStreamingViewerAnimHelper : public KROStreamingAnimationHelper {
  KRO_DECLARE_CLASS(KROStreamingViewerAnimHelper)
 public:
  KROStreamingViewerAnimHelper(KRO3DStreamingViewer& viewer, unsigned viewIndex);

 protected:
  ~KROStreamingViewerAnimHelper() override;
  VOZ::Node* GetNode(Vorn::NodeId& nodeId) const override;
  HRESULT CallFunction(VOZ::Node* node, Vorn::NodeId nodeId, const VOZ::Parameters& parameters,
                       VOZCalledFunction function) const override;

 private:
  KRO3DStreamingViewer& _Viewer;  // holds a reference
  const unsigned _ViewIndex;
};
