#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "render/ViewCamera.h"
#include "scene/Scene.h"

namespace Service {

// The animations this service makes of any model, as numbered frames; frame 0, the default one,
// is the model as it is. Frames 1 .. kExplodeFrames take the assembly apart step by step: every
// part moves outward from the model's centre along its direction from it, in the last frame twice
// as far out as it was. The next kTurntableFrames turn the camera once around the model, about
// its up direction through the model's centre, in equal steps.
class AnimationFrames {
 public:
  static constexpr std::uint64_t kExplodeFrames = 10;
  static constexpr std::uint64_t kTurntableFrames = 36;

  explicit AnimationFrames(const Scene& scene);

  // 1 .. kExplodeFrames + kTurntableFrames.
  std::vector<std::uint64_t> Ids() const;
  bool Has(std::uint64_t id) const;
  // How far each node moves in frame id (world units); empty when nothing moves.
  std::vector<Vec3> Offsets(std::uint64_t id) const;
  // The camera of a turntable frame, turned from start; nothing for frames that keep the camera.
  std::optional<ViewCamera> Camera(std::uint64_t id, const ViewCamera& start) const;

 private:
  Vec3 centre_;
  std::vector<Vec3> outward_;  // per node, from the model's centre to its own geometry's
};

}  // namespace Service
