#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/ViewCamera.h"
#include "scene/Scene.h"

namespace Service {

struct ScreenPoint {
  double x = 0, y = 0;  // picture pixels, y from the bottom
};

// Which objects an area selects; the rubber band's "selectionType" values.
enum class AreaRule {
  Inside,                       // every part of the object inside the area
  Intersect,                    // some part inside
  Outside,                      // no part inside
  OutsideIntersect,             // not wholly inside
  SubElementsInside,            // triangles wholly inside
  SubElementsVisibleInside,     // ... of which a pixel is visible
  SubElementsIntersect,         // triangles with some part inside
  SubElementsVisibleIntersect,  // triangles with a visible pixel inside
};

// "inside", "intersect", ... ; nullopt for a name that is no rule (such as "unsupported").
std::optional<AreaRule> AreaRuleNamed(const std::string& selectionType);
bool IsSubElementRule(AreaRule rule);
bool NeedsVisibility(AreaRule rule);

// Whether p lies in the closed polygon area (even-odd rule).
bool AreaContains(const std::vector<ScreenPoint>& area, ScreenPoint p);

struct SelectedElement {
  int node = -1;
  int triangle = -1;  // -1: the whole node
};

// Geometric selection of the objects (nodes with triangles of their own) or triangles that the
// area selects in a picture made with `projection`. The area is a closed polygon of at least three
// points in picture pixels. Parts behind the eye are clipped away. Hidden nodes (one flag per
// node, empty for none) are never selected. Results in node order, then triangle order.
// `visible` (for the visibility rules) holds, per node, the triangles seen in the area. Nodes are
// moved by their `offsets` (empty for none), as drawn.
std::vector<SelectedElement> SelectInArea(
    const Scene& scene, const Projection& projection, const std::vector<std::uint8_t>& hidden,
    const std::vector<ScreenPoint>& area, AreaRule rule,
    const std::vector<std::vector<std::uint32_t>>& visible = {},
    const std::vector<Vec3>& offsets = {});

}  // namespace Service
