/*
 * Steers the animation of one given node: GetNode hands out the stored node and id, and
 * CallFunction sends the named call to that node with an empty handler, so the request's result is
 * just what Call returns.
 */
#include "animation/KROStreamingNodeAnimHelper.h"

#include "VOZ/Callbacks.h"
#include "VOZ/Node.h"

KRO_IMPLEMENT_CLASS(KROStreamingNodeAnimHelper, KROStreamingAnimationHelper)

KROStreamingNodeAnimHelper::KROStreamingNodeAnimHelper(VOZ::Node& node, Vorn::NodeId nodeId)
    : _Node(node), _NodeId(nodeId) {}

VOZ::Node* KROStreamingNodeAnimHelper::GetNode(Vorn::NodeId& nodeId) const {
  nodeId = _NodeId;
  return &_Node;
}

// The node and id given are the stored ones: GetNode handed them out.
HRESULT KROStreamingNodeAnimHelper::CallFunction(VOZ::Node* /*node*/, Vorn::NodeId /*nodeId*/,
                                                 const VOZ::Parameters& parameters,
                                                 VOZCalledFunction function) const {
  int version = 0;
  const KROUnicodeString& name = GetFunctionName(function, version);
  return _Node.Call(_NodeId, name.ToStdString(), version, parameters,
                    VOZ::Callbacks(VOZ::Callbacks::Handler{}), false);
}
