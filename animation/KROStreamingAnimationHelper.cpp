/*
 * Turns animation requests (play a list of frames, pause, resume, stop, jump to a frame, list
 * frames) into named, versioned remote calls on a VOZ node. Each request first asks the subclass
 * for the node and its id through GetNode, builds parameters on that node, and hands them to the
 * subclass's CallFunction with a VOZCalledFunction code. GetFunctionName maps that code to the
 * remote name and version. The two Create factories choose the subclass: one steers a view of a
 * streaming viewer, the other a bare node. Listing frames bypasses CallFunction and calls
 * CallAndWait on the node itself.
 */
#include "KROStreamingAnimationHelper.h"

#include <memory>
#include <string>

#include "VOZ/Callbacks.h"
#include "VOZ/Node.h"
#include "VOZ/Parameters.h"
#include "Vis/UID.h"
#include "animation/KROStreamingNodeAnimHelper.h"
#include "animation/KROStreamingViewerAnimHelper.h"
#include "camera/RemoteObjectTypes.h"

KRO_IMPLEMENT_CLASS(KROStreamingAnimationHelper, KROBaseUnknown)

namespace {

// The remote name and protocol version of one call, as GetFunctionName hands them out.
struct RemoteFunction {
  KROUnicodeString name;
  int version;
};

// Maps a loop mode to the word the service expects. Any value outside the three enumerators, such
// as an integer cast to PlayLoop, gives nullptr, which PlayAnimation turns into E_INVALIDARG.
const char* LoopText(KROStreamingAnimationHelper::PlayLoop loop) {
  switch (loop) {
    case KROStreamingAnimationHelper::NoLoop:
      return "No";
    case KROStreamingAnimationHelper::Loop:
      return "Loop";
    case KROStreamingAnimationHelper::PingPong:
      return "PingPong";
  }
  return nullptr;
}

}  // namespace

// A null viewer gives null. Otherwise the caller owns a new helper for view viewIndex, and that
// index is checked only when a call is made.
KROStreamingAnimationHelper* KROStreamingAnimationHelper::Create(KRO3DStreamingViewer* viewer,
                                                                 unsigned viewIndex) {
  return viewer ? new KROStreamingViewerAnimHelper(*viewer, viewIndex) : nullptr;
}

KROStreamingAnimationHelper* KROStreamingAnimationHelper::Create(VOZ::Node* node,
                                                                 Vorn::NodeId nodeId) {
  return node ? new KROStreamingNodeAnimHelper(*node, nodeId) : nullptr;
}

const KROUnicodeString& KROStreamingAnimationHelper::GetFunctionName(VOZCalledFunction function,
                                                                     int& version) const {
  // Built once, on first use; static initialisation is thread-safe.
  static const RemoteFunction kFunctions[] = {
      {"playAnimation", 2},         // CallPlay
      {"pauseResumeAnimation", 1},  // CallPause
      {"pauseResumeAnimation", 1},  // CallResume
      {"stopAnimation", 1},         // CallStop
      {"getFrames", 1},             // CallGetFrames
      {"setActiveFrame", 1},        // CallSetActiveFrame
  };
  // The table is looked up by the enumerator's value, so its order must follow
  // VOZCalledFunction's. Pause and resume share one remote function and differ only by the "pause"
  // flag SetAnimationState writes.
  const RemoteFunction& found = kFunctions[function];
  version = found.version;
  return found.name;
}

HRESULT KROStreamingAnimationHelper::PlayAnimation(const std::vector<KROUnicodeString>& frames,
                                                   PlayLoop loop, float timeBetweenFrames) const {
  if (frames.empty()) return E_INVALIDARG;
  // A loop mode the service has no word for would play something nobody asked for.
  const char* loopText = LoopText(loop);
  if (!loopText) return E_INVALIDARG;
  Vorn::NodeId nodeId;
  VOZ::Node* node = GetNode(nodeId);
  // The node is fetched before anything is built, so a helper without a node answers
  // E_INVALID_STATE. Each frame string then becomes one Vis::UID, in the given order.
  if (!node) return E_INVALID_STATE;
  std::vector<std::unique_ptr<Vis::UID>> ids;
  ids.reserve(frames.size());
  for (const KROUnicodeString& frame : frames) {
    ids.push_back(std::make_unique<Vis::UID>(frame.ToStdString()));
  }
  VOZ::Parameters parameters = node->CreateParameters();
  parameters.WriteObjectArray("frameIds", RemoteObjectType::kFrameId, ids);
  parameters.WriteString("loop", loopText);
  parameters.WriteFloat("timeBetweenFrames", timeBetweenFrames);
  return CallFunction(node, nodeId, parameters, CallPlay);
}

HRESULT KROStreamingAnimationHelper::SetAnimationState(PlayState state) const {
  Vorn::NodeId nodeId;
  VOZ::Node* node = GetNode(nodeId);
  // With no node this returns E_INVALID_STATE even for a state outside the three, which only
  // otherwise falls through to E_INVALIDARG. Stopped sends no parameters at all.
  if (!node) return E_INVALID_STATE;
  VOZ::Parameters parameters = node->CreateParameters();
  switch (state) {
    case Paused:
      parameters.WriteBool("pause", true);
      return CallFunction(node, nodeId, parameters, CallPause);
    case Playing:
      parameters.WriteBool("pause", false);
      return CallFunction(node, nodeId, parameters, CallResume);
    case Stopped:
      return CallFunction(node, nodeId, parameters, CallStop);
  }
  return E_INVALIDARG;
}

HRESULT KROStreamingAnimationHelper::SetActiveFrame(const KROUnicodeString& frameId) const {
  Vorn::NodeId nodeId;
  VOZ::Node* node = GetNode(nodeId);
  if (!node) return E_INVALID_STATE;
  VOZ::Parameters parameters = node->CreateParameters();
  // The frame is sent as the UID's 64-bit integer, not as the object array PlayAnimation sends.
  parameters.WriteUint64("id", Vis::UID(frameId.ToStdString()).ToInt());
  return CallFunction(node, nodeId, parameters, CallSetActiveFrame);
}

std::set<KROUnicodeString> KROStreamingAnimationHelper::GetAvailableFrames() {
  std::set<KROUnicodeString> frames;
  Vorn::NodeId nodeId;
  VOZ::Node* node = GetNode(nodeId);
  if (!node) return frames;
  int version = 0;
  const KROUnicodeString& function = GetFunctionName(CallGetFrames, version);
  // Any failure leaves the set empty: no node, a refused call (CallAndWait's result is not looked
  // at), or an answer whose frame list cannot be read. The set also drops duplicate ids and orders
  // them by KROUnicodeString, not as the service listed them.
  const VOZ::Callbacks callbacks([&frames](const VOZ::Parameters& answer) {
    std::vector<std::unique_ptr<Vis::UID>> ids;
    // All or nothing: a list read in part would look like a shorter animation.
    if (FAILED(answer.ReadObjectArray("frameIds", RemoteObjectType::kFrameId, ids))) return E_FAIL;
    for (const auto& id : ids) frames.insert(KROUnicodeString(id->ToString()));
    return S_OK;
  });
  node->CallAndWait(nodeId, function.ToStdString(), version, node->CreateParameters(), callbacks);
  return frames;
}
