#pragma once

#include "scene/Math.h"

namespace Service {

// A client's camera as the service uses it.
struct ViewCamera {
  bool perspective = true;
  Vec3 origin{0, 0, 1};
  Vec3 direction{0, 0, -1};  // unit length
  Vec3 up{0, 1, 0};          // unit length, not parallel to direction
  // Full vertical field of view, in degrees. An orthogonal camera shows the height that the same
  // angle spans at the focus distance: 2 × focusDistance × tan(angle / 2).
  double angleDegrees = 30;
  double focusDistance = 1;
  // When set, near and far are chosen to enclose the visible scene; otherwise taken as given.
  bool automaticClipping = true;
  double nearDistance = 0.1;
  double farDistance = 1000;
  // Carried back unchanged in the cameras the service answers; they do not change the picture.
  float aperture = 0;
  int blades = 0;
  float bladeRotation = 0;
};

// How a camera maps the world onto a width × height picture.
struct Projection {
  Mat4 view = Identity();
  Mat4 projection = Identity();
  Mat4 viewProjection = Identity();
  double nearDistance = 0.1;
  double farDistance = 1000;
  int width = 1;
  int height = 1;
};

// bounds: what the picture must enclose in depth when clipping is automatic (the visible scene).
// An orthogonal camera's range then also takes in what lies behind its origin, as its picture
// does not depend on where along the direction the origin is.
Projection ComputeProjection(const ViewCamera& camera, int width, int height, const Box& bounds);

// The point of the world seen at window position (x, y) (pixels, y from the bottom, pixel centres
// at .5) at window depth (0 near, 1 far).
Vec3 Unproject(const Projection& projection, double x, double y, double depth);

// The camera moved back along its own direction (and, for an orthogonal one, widened) so that
// bounds fits the picture of the given aspect (width / height), looking at its centre. Direction,
// up and kind are kept; the focus distance becomes the distance to the centre. An empty box
// leaves the camera as it is.
ViewCamera FitAll(const ViewCamera& camera, const Box& bounds, double aspect);

}  // namespace Service
