#pragma once

#include <set>
#include <vector>

#include "KROBaseUnknown.h"
#include "KROUnicodeString.h"
#include "Vorn/NodeId.h"

class KRO3DStreamingViewer;
namespace VOZ {
class Node;
class Parameters;
}  // namespace VOZ

// Steers the animations a rendering service plays: which animation frames exist, playing a list
// of them, pausing, resuming, stopping, and jumping to one. The frames stream like any other,
// tagged with their identifiers, which the host follows through the viewer's STREAMING_FRAME
// notification and GetDisplayedFrameIdentifier.
class KROStreamingAnimationHelper : public KROBaseUnknown {
  KRO_DECLARE_CLASS(KROStreamingAnimationHelper)
 public:
  enum PlayLoop { NoLoop = 0, Loop = 1, PingPong = 2 };
  enum PlayState { Paused = 0, Playing = 1, Stopped = 2 };
  enum VOZCalledFunction {
    CallPlay = 0,
    CallPause = 1,
    CallResume = 2,
    CallStop = 3,
    CallGetFrames = 4,
    CallSetActiveFrame = 5,
  };

  // A helper for one view of `viewer`, which it keeps alive; the view need not be connected yet.
  // Calls go through the viewer's call accounting, and failures come as its STREAMING_ERROR
  // events. Null for a null viewer.
  static KROStreamingAnimationHelper* Create(KRO3DStreamingViewer* viewer, unsigned viewIndex);
  // A helper that calls `nodeId` through `node` directly, reporting nothing but the call's result.
  // Null for a null node.
  static KROStreamingAnimationHelper* Create(VOZ::Node* node, Vorn::NodeId nodeId);

  // E_INVALIDARG for no frames; E_INVALID_STATE while the service cannot be reached (or the view
  // is not active); otherwise whether the call went out. `timeBetweenFrames` is in the service's
  // unit, passed through.
  HRESULT PlayAnimation(const std::vector<KROUnicodeString>& frames, PlayLoop loop,
                        float timeBetweenFrames) const;
  HRESULT SetAnimationState(PlayState state) const;
  HRESULT SetActiveFrame(const KROUnicodeString& frameId) const;
  // The service's animation frames, sorted; empty when it cannot be asked or answers badly.
  std::set<KROUnicodeString> GetAvailableFrames();

  KROStreamingAnimationHelper(const KROStreamingAnimationHelper& other) = default;
  KROStreamingAnimationHelper& operator=(const KROStreamingAnimationHelper& other) = default;

 protected:
  KROStreamingAnimationHelper() = default;
  ~KROStreamingAnimationHelper() override = default;

  // The node to call and, in `nodeId`, the rendering node; null while there is none.
  virtual VOZ::Node* GetNode(Vorn::NodeId& nodeId) const = 0;
  virtual HRESULT CallFunction(VOZ::Node* node, Vorn::NodeId nodeId,
                               const VOZ::Parameters& parameters,
                               VOZCalledFunction function) const = 0;
  // The remote function's name, and its call version in `version`.
  const KROUnicodeString& GetFunctionName(VOZCalledFunction function, int& version) const;
};
