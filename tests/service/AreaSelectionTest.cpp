/*
 * Tests SelectInArea, which picks the nodes or triangles of a scene that lie inside, cross or lie
 * outside a polygon given in pixels. The fixture loads the two-box model and projects it from a
 * camera at (0, 0, 10) into a 320 x 240 picture. At turns world points on the plane z = 1 into
 * pixels, so each area can be written in model units. Ids reduces a result to a set of node ids,
 * so the order of the selected elements does not matter to the object-rule checks.
 */
#include "session/AreaSelection.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "TwoBoxesModel.h"
#include "scene/Scene.h"

namespace {

using Service::AreaRule;
using Service::ScreenPoint;

// The two boxes seen from (0, 0, 10) in a picture of 320 x 240; areas are given in world
// coordinates of the plane z = 1 (the boxes' front faces) and projected.
class AreaSelectionTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(scene.Load(TwoBoxesModel(), error)) << error;
    Service::ViewCamera camera;
    camera.origin = {0, 0, 10};
    // WorldBounds(0) is the extent of the whole tree from node 0, so the projection covers both
    // boxes.
    projection = Service::ComputeProjection(camera, 320, 240, scene.WorldBounds(0));
  }

  ScreenPoint At(double x, double y) const {
    // The clip coordinates are divided by w to give coordinates from -1 to 1, which are then
    // scaled to 0..320 and 0..240. For example, an x of 0 after the divide becomes pixel 160. The
    // y axis is not flipped.
    const auto clip = Service::TransformHomogeneous(projection.viewProjection, {x, y, 1});
    return {(clip[0] / clip[3] + 1) * 160, (clip[1] / clip[3] + 1) * 120};
  }
  std::vector<ScreenPoint> Rectangle(double x0, double y0, double x1, double y1) const {
    // The corners run around the rectangle in order, so the four points form a closed,
    // non-crossing polygon.
    return {At(x0, y0), At(x1, y0), At(x1, y1), At(x0, y1)};
  }
  std::set<std::string> Ids(const std::vector<Service::SelectedElement>& selected) const {
    std::set<std::string> ids;
    // Several triangles of one node collapse into a single id here.
    for (const auto& element : selected) ids.insert(scene.GetNodes()[element.node].id);
    return ids;
  }

  Service::Scene scene;
  Service::Projection projection;
};

TEST_F(AreaSelectionTest, ObjectRulesTellInsideFromCrossingAndOutside) {
  struct Case {
    AreaRule rule;
    std::vector<ScreenPoint> area;
    std::set<std::string> expected;
  };
  // The expected sets below show the layout: BoxA lies wholly inside this area, and BoxB crosses
  // its edge at x = 1.5.
  const auto aAndHalfOfB = Rectangle(-3, -2, 1.5, 2);
  // This area touches neither box, so Intersect finds nothing and Outside finds both boxes.
  const auto nothing = Rectangle(4, 3, 5, 4);
  // A triangle checks that the area need not be a rectangle.
  const std::vector<ScreenPoint> triangleOverA{At(-5, -2), At(2, -2), At(-1.5, 6)};
  // Outside wants objects wholly outside, which is none here. OutsideIntersect also takes objects
  // that cross the edge, so it yields B but not A.
  const Case cases[] = {
      {AreaRule::Inside, aAndHalfOfB, {"BoxA"}},
      {AreaRule::Intersect, aAndHalfOfB, {"BoxA", "BoxB"}},
      {AreaRule::Outside, aAndHalfOfB, {}},
      {AreaRule::OutsideIntersect, aAndHalfOfB, {"BoxB"}},
      {AreaRule::Intersect, nothing, {}},
      {AreaRule::Outside, nothing, {"BoxA", "BoxB"}},
      {AreaRule::Inside, triangleOverA, {"BoxA"}},
  };
  for (const Case& c : cases) {
    // The rule's number labels any failure of the case.
    SCOPED_TRACE(static_cast<int>(c.rule));
    // The empty hidden list hides nothing.
    EXPECT_EQ(Ids(SelectInArea(scene, projection, {}, c.area, c.rule)), c.expected);
  }
}

TEST_F(AreaSelectionTest, SubElementRulesAnswerTrianglesAndVisibilityNarrowsThem) {
  const int boxA = scene.FindById("BoxA");
  const auto all =
      SelectInArea(scene, projection, {}, Rectangle(-3, -2, 0, 2), AreaRule::SubElementsInside);
  // A SubElements rule yields one element per triangle: all 12 of box A and, as the loop checks,
  // none of B.
  EXPECT_EQ(all.size(), 12u);
  for (const auto& element : all) EXPECT_EQ(element.node, boxA);

  // An area ending at x = -1.5 cuts box A, so some of its triangles cross the edge but not all of
  // them do.
  const auto crossed = SelectInArea(scene, projection, {}, Rectangle(-3, -2, -1.5, 2),
                                    AreaRule::SubElementsIntersect);
  EXPECT_GT(crossed.size(), 0u);
  EXPECT_LT(crossed.size(), 12u);

  // The list holds one entry per node, each a list of triangle indices. Only triangles 0 and 1 of
  // box A are listed, so the visible rule returns just those two, in that order.
  std::vector<std::vector<std::uint32_t>> visible(scene.GetNodes().size());
  visible[boxA] = {0, 1};
  const auto seen = SelectInArea(scene, projection, {}, Rectangle(-3, -2, 0, 2),
                                 AreaRule::SubElementsVisibleInside, visible);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].triangle, 0);
  EXPECT_EQ(seen[1].triangle, 1);
}

TEST_F(AreaSelectionTest, HiddenObjectsAndWhatLiesBehindTheEyeAreNeverSelected) {
  // The flags are indexed by node; a nonzero flag hides that node from selection.
  std::vector<std::uint8_t> hidden(scene.GetNodes().size(), 0);
  hidden[scene.FindById("BoxA")] = 1;
  EXPECT_EQ(
      Ids(SelectInArea(scene, projection, hidden, Rectangle(-4, -3, 4, 3), AreaRule::Intersect)),
      std::set<std::string>{"BoxB"});

  Service::ViewCamera away;
  away.origin = {0, 0, 10};
  // Facing +z, the eye looks away from the boxes, so even an area a million pixels wide selects
  // nothing.
  away.direction = {0, 0, 1};  // the boxes are behind the eye
  const auto behind = Service::ComputeProjection(away, 320, 240, scene.WorldBounds(0));
  EXPECT_TRUE(SelectInArea(scene, behind, {}, {{-1e6, -1e6}, {1e6, -1e6}, {1e6, 1e6}, {-1e6, 1e6}},
                           AreaRule::Intersect)
                  .empty());
}

}  // namespace
