#include "ViewCamera.h"

#include <algorithm>

namespace Service {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Perspective depth precision is spent near the eye: a nearer near plane than this fraction of
// the far one would leave too little of it for the scene.
constexpr double kNearestFraction = 1.0 / 10000;

double HalfAngleTangent(const ViewCamera& camera) {
  const double degrees = std::clamp(camera.angleDegrees, 0.01, 179.0);
  return std::tan(degrees * kPi / 360);
}

double FocusDistance(const ViewCamera& camera) {
  return camera.focusDistance > 0 ? camera.focusDistance : 1;
}

Mat4 LookAt(const ViewCamera& camera) {
  const Vec3 forward = Normalized(camera.direction);
  Vec3 side = Normalized(Cross(forward, camera.up));
  if (Length(side) == 0) {
    // An up along the direction: any side will do rather than a singular matrix.
    side = Normalized(Cross(forward, std::abs(forward.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0}));
  }
  const Vec3 up = Cross(side, forward);
  const Vec3 eye = camera.origin;
  return {side.x, up.x, -forward.x, 0, side.y,          up.y,          -forward.y,        0,
          side.z, up.z, -forward.z, 0, -Dot(side, eye), -Dot(up, eye), Dot(forward, eye), 1};
}

// Near and far distances along the view direction that enclose bounds, with some room so that
// faces lying on the box are not clipped.
void ClippingRange(const ViewCamera& camera, const Mat4& view, const Box& bounds,
                   double& nearDistance, double& farDistance) {
  const double focus = FocusDistance(camera);
  double nearest = INFINITY, farthest = -INFINITY;
  if (!bounds.IsEmpty()) {
    for (int corner = 0; corner < 8; ++corner) {
      const Vec3 p{corner & 1 ? bounds.max.x : bounds.min.x,
                   corner & 2 ? bounds.max.y : bounds.min.y,
                   corner & 4 ? bounds.max.z : bounds.min.z};
      const double depth = -TransformPoint(view, p).z;
      nearest = std::min(nearest, depth);
      farthest = std::max(farthest, depth);
    }
    const double margin = std::max(bounds.Radius(), 1e-9 * (1 + Length(bounds.Center()))) * 0.01;
    nearest -= margin;
    farthest += margin;
  }
  if (!std::isfinite(nearest) || !std::isfinite(farthest) ||
      (camera.perspective && farthest <= 0)) {
    // Nothing to see: any range that keeps the matrices regular.
    nearest = focus * 0.01;
    farthest = focus * 100;
  }
  if (camera.perspective) nearest = std::max(nearest, farthest * kNearestFraction);
  nearDistance = nearest;
  farDistance = farthest;
}

}  // namespace

Projection ComputeProjection(const ViewCamera& camera, int width, int height, const Box& bounds) {
  Projection result;
  result.width = std::max(width, 1);
  result.height = std::max(height, 1);
  result.view = LookAt(camera);
  if (camera.automaticClipping) {
    ClippingRange(camera, result.view, bounds, result.nearDistance, result.farDistance);
  } else {
    // Given values that would make the matrices singular or the depth inverted are replaced.
    double n = camera.nearDistance, f = camera.farDistance;
    if (!std::isfinite(n) || (camera.perspective && n <= 0)) {
      n = camera.perspective
              ? (std::isfinite(f) && f > 0 ? f : 100 * FocusDistance(camera)) * kNearestFraction
              : 0;
    }
    if (!std::isfinite(f) || f <= n) f = n + 100 * FocusDistance(camera);
    result.nearDistance = n;
    result.farDistance = f;
  }

  const double n = result.nearDistance, f = result.farDistance;
  const double aspect = static_cast<double>(result.width) / result.height;
  const double tangent = HalfAngleTangent(camera);
  Mat4& p = result.projection;
  p.fill(0);
  if (camera.perspective) {
    p[0] = 1 / (tangent * aspect);
    p[5] = 1 / tangent;
    p[10] = (f + n) / (n - f);
    p[11] = -1;
    p[14] = 2 * f * n / (n - f);
  } else {
    const double halfHeight = FocusDistance(camera) * tangent;
    p[0] = 1 / (halfHeight * aspect);
    p[5] = 1 / halfHeight;
    p[10] = -2 / (f - n);
    p[14] = -(f + n) / (f - n);
    p[15] = 1;
  }
  result.viewProjection = Multiply(result.projection, result.view);
  return result;
}

Vec3 Unproject(const Projection& projection, double x, double y, double depth) {
  Mat4 inverse;
  if (!Invert(projection.viewProjection, inverse)) return {};
  return TransformPoint(
      inverse, {2 * x / projection.width - 1, 2 * y / projection.height - 1, 2 * depth - 1});
}

ViewCamera FitAll(const ViewCamera& camera, const Box& bounds, double aspect) {
  if (bounds.IsEmpty()) return camera;
  ViewCamera fitted = camera;
  fitted.direction = Normalized(camera.direction);
  if (Length(fitted.direction) == 0) fitted.direction = {0, 0, -1};
  if (!(aspect > 0)) aspect = 1;
  const double radius = bounds.Radius() > 0 ? bounds.Radius() : 1;
  const double tangent = HalfAngleTangent(camera);
  double distance;
  if (camera.perspective) {
    // The bounding sphere touches the narrower of the two fields of view.
    const double halfAngle = std::atan(tangent * std::min(aspect, 1.0));
    distance = radius / std::sin(halfAngle);
  } else {
    // The shown height follows the focus distance: the sphere's diameter must fit across both
    // the height and the width.
    distance = radius * std::max(1.0, 1 / aspect) / tangent;
  }
  fitted.focusDistance = distance;
  fitted.origin = bounds.Center() - fitted.direction * distance;
  return fitted;
}

}  // namespace Service
