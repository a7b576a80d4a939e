/*
 * Computes, from a loaded scene, the per-node offsets of the exploded-view frames and the turned
 * cameras of the turntable frames. The constructor fixes the model centre and each node's outward
 * vector once. Offsets and Camera then only scale or rotate these, so a frame's result depends
 * only on its id.
 */
#include "session/AnimationFrames.h"

#include <numbers>

namespace Service {

namespace {

// v turned by angle (radians) about the unit axis: Rodrigues' formula.
Vec3 Rotated(Vec3 v, Vec3 axis, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return v * c + Cross(axis, v) * s + axis * (Dot(axis, v) * (1 - c));
}

}  // namespace

AnimationFrames::AnimationFrames(const Scene& scene) : centre_(scene.WorldBounds(0).Center()) {
  const size_t count = scene.GetNodes().size();
  outward_.resize(count);
  for (size_t n = 0; n < count; ++n) {
    const Box& own = scene.OwnWorldBounds(static_cast<int>(n));
    // Nodes without own geometry keep a zero vector and never move; a part centred 2 units right
    // of the model centre gets (2, 0, 0).
    if (!own.IsEmpty()) outward_[n] = own.Center() - centre_;
  }
}

std::vector<std::uint64_t> AnimationFrames::Ids() const {
  std::vector<std::uint64_t> ids;
  for (std::uint64_t id = 1; id <= kExplodeFrames + kTurntableFrames; ++id) ids.push_back(id);
  return ids;
}

bool AnimationFrames::Has(std::uint64_t id) const {
  return id >= 1 && id <= kExplodeFrames + kTurntableFrames;
}

std::vector<Vec3> AnimationFrames::Offsets(std::uint64_t id) const {
  if (id < 1 || id > kExplodeFrames) return {};
  // Frame 5 gives spread 0.5 and frame 10 gives 1, putting each part's centre at twice its
  // original distance out.
  const double spread = static_cast<double>(id) / kExplodeFrames;
  std::vector<Vec3> offsets;
  offsets.reserve(outward_.size());
  for (const Vec3 outward : outward_) offsets.push_back(outward * spread);
  return offsets;
}

std::optional<ViewCamera> AnimationFrames::Camera(std::uint64_t id, const ViewCamera& start) const {
  if (id <= kExplodeFrames || !Has(id)) return std::nullopt;
  // Frame 11 turns by 2π/36, which is 10 degrees; frame 46 makes a full turn back to start.
  const double angle = 2 * std::numbers::pi * static_cast<double>(id - kExplodeFrames) /
                       static_cast<double>(kTurntableFrames);
  ViewCamera camera = start;
  camera.origin = centre_ + Rotated(start.origin - centre_, start.up, angle);
  camera.direction = Normalized(Rotated(start.direction, start.up, angle));
  return camera;
}

}  // namespace Service
