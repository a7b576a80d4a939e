/*
 * Selects the scene nodes, or their triangles, that a screen-space polygon covers. SelectInArea
 * projects each shown node's triangles to clip space and clips them at the eye plane with
 * VisiblePart. It then tests each remaining piece against the area with a bounding-box prefilter,
 * a point-in-polygon test and an edge-crossing test, and the node-level rules combine the
 * per-triangle results. The name lookup and the sub-element and visibility predicates let callers
 * decide beforehand whether triangle visibility data is needed.
 */
#include "session/AreaSelection.h"

#include <algorithm>
#include <array>
#include <map>

namespace Service {

namespace {

struct Bounds2 {
  // Starts inverted, so an empty box overlaps nothing: its minimum exceeds any maximum.
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  void Add(ScreenPoint p) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
  }
  bool Overlaps(const Bounds2& other) const {
    // Closed intervals, so boxes that only touch count as overlapping.
    return minX <= other.maxX && other.minX <= maxX && minY <= other.maxY && other.minY <= maxY;
  }
};

// Even-odd rule, so that a self-crossing lasso still behaves predictably.
bool Contains(const std::vector<ScreenPoint>& polygon, ScreenPoint p) {
  bool inside = false;
  // j trails i, so each pass tests the edge (i, j), and the first pass joins the last vertex back
  // to the first; the polygon must hold at least one point.
  for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const ScreenPoint a = polygon[i], b = polygon[j];
    // An edge counts when it straddles the horizontal line through p and crosses it to the right
    // of p. The straddle test makes a.y differ from b.y, so the division never divides by zero.
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
      inside = !inside;
    }
  }
  return inside;
}

double Orientation(ScreenPoint a, ScreenPoint b, ScreenPoint c) {
  // Positive when c lies left of the line from a to b, negative when it lies right, and zero on
  // the line.
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool SegmentsCross(ScreenPoint a, ScreenPoint b, ScreenPoint c, ScreenPoint d) {
  const double d1 = Orientation(c, d, a), d2 = Orientation(c, d, b);
  const double d3 = Orientation(a, b, c), d4 = Orientation(a, b, d);
  // Only proper crossings count: a touching endpoint or a collinear overlap gives a zero
  // orientation and is rejected.
  return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 &&
         d4 != 0;
}

bool Overlap(const std::vector<ScreenPoint>& piece, const std::vector<ScreenPoint>& area) {
  // True when a corner of either polygon lies inside the other or any two edges cross. This also
  // catches an area lying wholly inside a large triangle, which no corner of the piece would
  // reveal. An empty piece overlaps nothing.
  for (const ScreenPoint p : piece) {
    if (Contains(area, p)) return true;
  }
  for (const ScreenPoint p : area) {
    // A piece needs three points to enclose anything.
    if (piece.size() >= 3 && Contains(piece, p)) return true;
  }
  for (size_t i = 0; i < piece.size(); ++i) {
    const ScreenPoint a = piece[i], b = piece[(i + 1) % piece.size()];
    for (size_t j = 0; j < area.size(); ++j) {
      if (SegmentsCross(a, b, area[j], area[(j + 1) % area.size()])) return true;
    }
  }
  return false;
}

// Clip coordinates of a point, and the same point in picture pixels when in front of the eye.
struct Projected {
  std::array<double, 4> clip;
  ScreenPoint screen;
};

// w below this is at or behind the eye.
constexpr double kEyePlane = 1e-9;

ScreenPoint ToScreen(const std::array<double, 4>& clip, const Projection& projection) {
  // Maps normalized device coordinates −1..1 to 0..width and 0..height; for example x/w = 0 on an
  // 800-wide picture gives 400.
  return {(clip[0] / clip[3] + 1) * 0.5 * projection.width,
          (clip[1] / clip[3] + 1) * 0.5 * projection.height};
}

// The part of a triangle in front of the eye, in picture pixels (0, 3 or 4 points).
std::vector<ScreenPoint> VisiblePart(const std::array<const Projected*, 3>& corners,
                                     const Projection& projection) {
  std::vector<ScreenPoint> out;
  // Clips the triangle against the plane w = kEyePlane, walking each edge from a to b: kept
  // corners are emitted, and each edge that crosses the plane adds its crossing point. One corner
  // behind gives 4 points, two behind give 3, and all behind give none.
  for (size_t i = 0; i < 3; ++i) {
    const auto& a = corners[i]->clip;
    const auto& b = corners[(i + 1) % 3]->clip;
    const bool aIn = a[3] > kEyePlane, bIn = b[3] > kEyePlane;
    // screen is set only for corners in front of the eye, so it is read only when aIn holds.
    if (aIn) out.push_back(corners[i]->screen);
    if (aIn != bIn) {
      const double t = (kEyePlane - a[3]) / (b[3] - a[3]);
      std::array<double, 4> cut{};
      for (size_t k = 0; k < 4; ++k) cut[k] = a[k] + (b[k] - a[k]) * t;
      // Rounding can leave the interpolated w just below the plane; clamping keeps the division in
      // ToScreen positive.
      cut[3] = std::max(cut[3], kEyePlane);
      out.push_back(ToScreen(cut, projection));
    }
  }
  return out;
}

}  // namespace

bool AreaContains(const std::vector<ScreenPoint>& area, ScreenPoint p) {
  return area.size() >= 3 && Contains(area, p);
}

std::optional<AreaRule> AreaRuleNamed(const std::string& selectionType) {
  static const std::map<std::string, AreaRule> kRules = {
      {"inside", AreaRule::Inside},
      {"intersect", AreaRule::Intersect},
      {"outside", AreaRule::Outside},
      {"outside_intersect", AreaRule::OutsideIntersect},
      {"subelements_inside", AreaRule::SubElementsInside},
      {"subelements_visible_inside", AreaRule::SubElementsVisibleInside},
      {"subelements_intersect", AreaRule::SubElementsIntersect},
      {"subelements_visible_intersect", AreaRule::SubElementsVisibleIntersect},
  };
  const auto found = kRules.find(selectionType);
  if (found == kRules.end()) return std::nullopt;
  return found->second;
}

bool IsSubElementRule(AreaRule rule) {
  // Relies on the enum's order: every sub-element rule is declared after OutsideIntersect.
  return rule >= AreaRule::SubElementsInside;
}

bool NeedsVisibility(AreaRule rule) {
  return rule == AreaRule::SubElementsVisibleInside ||
         rule == AreaRule::SubElementsVisibleIntersect;
}

std::vector<SelectedElement> SelectInArea(const Scene& scene, const Projection& projection,
                                          const std::vector<std::uint8_t>& hidden,
                                          const std::vector<ScreenPoint>& area, AreaRule rule,
                                          const std::vector<std::vector<std::uint32_t>>& visible,
                                          const std::vector<Vec3>& offsets) {
  std::vector<SelectedElement> selected;
  // Fewer than three points enclose nothing, so nothing is selected, not even by Outside.
  if (area.size() < 3) return selected;
  Bounds2 areaBounds;
  // The area's bounds are computed once, for the cheap per-triangle prefilter.
  for (const ScreenPoint p : area) areaBounds.Add(p);

  std::vector<Projected> projected;
  const auto& nodes = scene.GetNodes();
  for (int n = 0; n < static_cast<int>(nodes.size()); ++n) {
    const SceneNode& node = nodes[n];
    // Nodes without triangles of their own are not objects here; hidden flags apply only when
    // given.
    if (node.triangleCount == 0 || (!hidden.empty() && hidden[n])) continue;
    // Missing offsets count as zero, so an offsets list shorter than the nodes moves only the
    // first nodes.
    const Vec3 offset = static_cast<size_t>(n) < offsets.size() ? offsets[n] : Vec3{};
    const Mat4 toClip = Multiply(projection.viewProjection, Translated(node.world, offset));
    const std::vector<std::uint32_t>* seen =
        NeedsVisibility(rule) && static_cast<size_t>(n) < visible.size() ? &visible[n] : nullptr;
    // allInside falls with the node's first triangle not wholly inside, and anyIntersect rises
    // with its first touching one.
    bool allInside = true, anyIntersect = false;
    // Keeps counting across meshes, numbering triangles as SceneNode numbers its sub-elements.
    int triangle = 0;
    for (const int meshIndex : node.meshes) {
      const Mesh& mesh = scene.GetMeshes()[meshIndex];
      // The buffer is reused across meshes and nodes; each mesh's vertices are projected once and
      // then shared by its triangles.
      projected.resize(mesh.positions.size() / 3);
      for (size_t v = 0; v < projected.size(); ++v) {
        const Vec3 p{mesh.positions[v * 3], mesh.positions[v * 3 + 1], mesh.positions[v * 3 + 2]};
        projected[v].clip = TransformHomogeneous(toClip, p);
        // Screen positions stay unset for vertices at or behind the eye, where dividing by w would
        // flip or blow up the point.
        if (projected[v].clip[3] > kEyePlane)
          projected[v].screen = ToScreen(projected[v].clip, projection);
      }
      for (size_t t = 0; t < mesh.TriangleCount(); ++t, ++triangle) {
        const std::array<const Projected*, 3> corners{&projected[mesh.indices[t * 3]],
                                                      &projected[mesh.indices[t * 3 + 1]],
                                                      &projected[mesh.indices[t * 3 + 2]]};
        const std::vector<ScreenPoint> part = VisiblePart(corners, projection);
        // A triangle with any corner behind the eye is never wholly inside, even when its visible
        // part is.
        bool inFront = true;
        for (const Projected* corner : corners) inFront = inFront && corner->clip[3] > kEyePlane;
        Bounds2 partBounds;
        for (const ScreenPoint p : part) partBounds.Add(p);
        // Bounding boxes that do not meet rule out both tests cheaply.
        const bool near = !part.empty() && partBounds.Overlaps(areaBounds);
        bool inside = inFront && near;
        // Wholly inside needs every point of the clipped part inside; the loop stops at the first
        // point that is not.
        for (size_t k = 0; inside && k < part.size(); ++k) inside = Contains(area, part[k]);
        const bool intersect = inside || (near && Overlap(part, area));
        allInside = allInside && inside;
        anyIntersect = anyIntersect || intersect;
        if (!IsSubElementRule(rule)) continue;
        // binary_search needs each node's visible list sorted in ascending order.
        const bool isSeen = seen && std::binary_search(seen->begin(), seen->end(),
                                                       static_cast<std::uint32_t>(triangle));
        // The visible-intersect rule takes any seen triangle regardless of the geometric test,
        // since visible lists only the triangles seen in the area.
        const bool take = (rule == AreaRule::SubElementsInside && inside) ||
                          (rule == AreaRule::SubElementsIntersect && intersect) ||
                          (rule == AreaRule::SubElementsVisibleInside && inside && isSeen) ||
                          (rule == AreaRule::SubElementsVisibleIntersect && isSeen);
        if (take) selected.push_back({n, triangle});
      }
    }
    // None of these holds for sub-element rules, so they add no whole node. A node with one
    // triangle inside and one across the edge is taken by Intersect and OutsideIntersect, but not
    // by Inside or Outside.
    const bool take = (rule == AreaRule::Inside && allInside) ||
                      (rule == AreaRule::Intersect && anyIntersect) ||
                      (rule == AreaRule::Outside && !anyIntersect) ||
                      (rule == AreaRule::OutsideIntersect && !allInside);
    if (take) selected.push_back({n, -1});
  }
  return selected;
}

}  // namespace Service
