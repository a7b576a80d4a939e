#pragma once

#include "KROStreamingAnimationHelper.h"

// Animation steering through a bare node: calls the rendering node directly and reports nothing
// but each call's result.
class KROStreamingNodeAnimHelper : public KROStreamingAnimationHelper {
  KRO_DECLARE_CLASS(KROStreamingNodeAnimHelper)
 public:
  KROStreamingNodeAnimHelper(VOZ::Node& node, Vorn::NodeId nodeId);

 protected:
  VOZ::Node* GetNode(Vorn::NodeId& nodeId) const override;
  HRESULT CallFunction(VOZ::Node* node, Vorn::NodeId nodeId, const VOZ::Parameters& parameters,
                       VOZCalledFunction function) const override;

 private:
  VOZ::Node& _Node;  // not owned
  const Vorn::NodeId _NodeId;
};
