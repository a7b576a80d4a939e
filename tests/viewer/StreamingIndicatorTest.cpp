/*
 * Drives mouse and key events into a viewer whose view 0 shows the main viewpoint, and checks the
 * pick requests its indicator sends to the scripted rendering node. A click becomes a point pick
 * and a drag becomes a trap pick, whose selection type follows the trap style and multi-selection
 * behaviour; both carry coordinates relative to the viewport. Other tests check that picks in a
 * view not showing the main viewpoint are dropped, how the add modifier shows in the pick events,
 * and that answers still reach the view after its indicator goes. The last one checks how the
 * view's indicator hands its settings back to the host's. SetUp sets the viewport and forwards
 * device events before asking for view 0's indicator.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "InteractionSupport.h"
#include "StreamingViewerFixture.h"

namespace {

using Reply = TestSupport::ScriptedRenderingNode::Reply;
using RecordedCall = TestSupport::ScriptedRenderingNode::RecordedCall;

constexpr int kSelectionButton = 1;
constexpr int kAddModifierKey = 13;

// View 0 shows the main viewpoint, whose viewport lies 20 pixels from the window's left edge and
// 10 from its bottom, 100 × 50 in a 320 × 200 window: its top is 140 pixels below the window's.
class StreamingIndicatorTest : public StreamingViewerTest {
 protected:
  void SetUp() override {
    StreamingViewerTest::SetUp();
    viewer->GetMain3DViewpoint()->SetViewport(20, 10, 100, 50);
    access.ForwardDeviceEvents();
    access.UpdateIndicator(0);
    ASSERT_NE(access.Indicator(), nullptr);
    ASSERT_EQ(viewer->GetIndicator(), access.Indicator());
  }

  void Drag(const std::vector<std::pair<int, int>>& points) {
    // Press at the first point, move through every point including the first, and release at the
    // last. A one-point list is therefore a click.
    driver.Press(kSelectionButton, points.front().first, points.front().second);
    for (const auto& [x, y] : points) driver.Move(static_cast<float>(x), static_cast<float>(y));
    driver.Release(kSelectionButton, points.back().first, points.back().second);
  }

  // Keeps the calls whose function starts with "streamingPick", leaving out prehighlights. With
  // `expected` at 0 the condition never holds, so this waits the whole 50 ms and returns whatever
  // arrived; it is used to check that nothing was sent. Otherwise it waits up to 10 s for at least
  // `expected` calls.
  std::vector<RecordedCall> PickCalls(size_t expected) {
    std::vector<RecordedCall> picks;
    Eventually(
        [&] {
          picks.clear();
          for (auto& call : node.Calls()) {
            if (call.function.rfind("streamingPick", 0) == 0 &&
                call.function != "streamingPickPrehighlight") {
              picks.push_back(std::move(call));
            }
          }
          return expected > 0 && picks.size() >= expected;
        },
        std::chrono::milliseconds(expected ? 10000 : 50));
    return picks;
  }

  DeviceDriver driver{*Window(), *viewer->GetVizViewer()};
};

// Window point (45, 150) lands at x 45 − 20 = 25 and y 150 − 140 = 10, measured from the
// viewport's top-left corner.
TEST_F(StreamingIndicatorTest, AClickIsAPointPickAtItsPlaceInTheViewport) {
  // With auto highlight off, the request carries showHighlight false.
  viewer->ActivateAutoHighlight(false);
  // Holding this key makes the request's addModifier true.
  driver.PressKey(kAddModifierKey);
  Drag({{45, 150}});
  const auto picks = PickCalls(1);
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].function, "streamingPick");
  const VOZ::Parameters& request = picks[0].parameters;
  EXPECT_EQ(request.GetKeys(),
            (std::vector<std::string>{"positionX", "positionY", "addModifier", "showHighlight"}));
  std::uint32_t x = 0, y = 0;
  bool addModifier = false, showHighlight = true;
  request.ReadUint32("positionX", x);
  request.ReadUint32("positionY", y);
  request.ReadBool("addModifier", addModifier);
  request.ReadBool("showHighlight", showHighlight);
  EXPECT_EQ(x, 25u);
  EXPECT_EQ(y, 10u);
  EXPECT_TRUE(addModifier);
  EXPECT_FALSE(showHighlight);
}

struct AreaCase {
  const char* name;
  unsigned trapStyle;
  int multiSelBehavior;
  std::vector<std::pair<int, int>> drag;
  const char* selectionType;
  std::vector<std::uint32_t> selectionPoints;
};

class AreaPickTest : public StreamingIndicatorTest, public testing::WithParamInterface<AreaCase> {};

TEST_P(AreaPickTest, SendsTheTrapWithTheSelectionTypeOfItsStyle) {
  const AreaCase& c = GetParam();
  access.Indicator()->SetTrapStyle(c.trapStyle);
  access.Indicator()->SetMultiSelBehavior(c.multiSelBehavior);
  Drag(c.drag);
  const auto picks = PickCalls(1);
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].function, "streamingPickTrap");
  const VOZ::Parameters& request = picks[0].parameters;
  EXPECT_EQ(request.GetKeys(),
            (std::vector<std::string>{"selectionType", "selectionPoints", "showHighlight"}));
  std::string type;
  std::vector<std::uint32_t> points;
  request.ReadString("selectionType", type);
  request.ReadUint32Array("selectionPoints", points);
  EXPECT_EQ(type, c.selectionType);
  EXPECT_EQ(points, c.selectionPoints);
}

// Relative to the viewport's top-left corner at (20, 140), the corners (30, 150) and (70, 170)
// become (10, 10) and (50, 30).
const std::vector<std::pair<int, int>> kRectangle{{30, 150}, {70, 170}};
const std::vector<std::uint32_t> kRectangleFlipped{10, 10, 50, 30};

INSTANTIATE_TEST_SUITE_P(
    Traps, AreaPickTest,
    testing::Values(AreaCase{"Intersect", 1, 2, kRectangle, "intersect", kRectangleFlipped},
                    AreaCase{"SubelementsVisibleIntersect", 1, 8, kRectangle,
                             "subelements_visible_intersect", kRectangleFlipped},
                    AreaCase{"BehaviourZero", 1, 0, kRectangle, "unsupported", kRectangleFlipped},
                    AreaCase{"BehaviourNine", 1, 9, kRectangle, "unsupported", kRectangleFlipped},
                    AreaCase{"DualMode", 4, 7, kRectangle, "dualmode", kRectangleFlipped},
                    AreaCase{"StyleThree", 3, 1, kRectangle, "unsupported", kRectangleFlipped},
                    // A polygon subtracts the viewport's own origin, unflipped: 10 from y.
                    AreaCase{"PolygonOfFivePoints",
                             2,
                             1,
                             {{30, 150}, {60, 150}, {60, 170}, {40, 180}, {25, 160}},
                             "polygon",
                             {10, 140, 40, 140, 40, 160, 20, 170, 5, 150}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(StreamingIndicatorTest, TrapsInAViewThatDoesNotShowTheMainViewpointAreIgnored) {
  // A fresh viewpoint that is not the main one.
  const auto other = KROPtr<KRO3DViewpoint>::Adopt(new KRO3DViewpoint);
  // Answer threads read the viewpoint under the view's lock.
  Locked(0, [&](ViewParameters& v) {
    v.viewpoint = other;
    return 0;
  });
  // Both a click and a rectangle are tried. PickCalls(0) then waits its short bound and must find
  // neither.
  Drag({{45, 150}});
  Drag(kRectangle);
  EXPECT_TRUE(PickCalls(0).empty());
}

TEST_F(StreamingIndicatorTest, TheAddModifierOfAPointPickIsTheAnswersOfAnAreaPickTheRequests) {
  // Both answers are delayed 200 ms, so both requests go out while the modifier is still held.
  node.Script("streamingPick",
              {.record = PointPickAnswer(Path({"a"})), .delay = std::chrono::milliseconds(200)});
  node.Script("streamingPickTrap",
              {.record = AreaPickAnswer({Path({"b"})}), .delay = std::chrono::milliseconds(200)});
  driver.PressKey(kAddModifierKey);
  Drag({{45, 150}});
  Drag(kRectangle);
  driver.ReleaseKey(kAddModifierKey);
  // Answers are queued on the view before any listener sees them, so the test waits for both
  // before dispatching.
  ASSERT_TRUE(Eventually(
      [&] { return Locked(0, [](ViewParameters& v) { return v.pickEventQueue.size() == 2; }); }));
  access.DispatchQueuedEvents(0);
  const auto picks = events->Of<KROStreamingPickEvent>(KRO3DStreamingViewer::STREAMING_PICK());
  ASSERT_EQ(picks.size(), 2u);
  for (const auto& pick : picks) {
    // The modifier was held for both picks, yet only the area pick's event keeps the previous
    // pick.
    EXPECT_EQ(pick->KeepPreviousPick(), !pick->IsRayPick())
        << (pick->IsRayPick() ? "point" : "area");
  }
}

TEST_F(StreamingIndicatorTest, AnAnswerAfterItsIndicatorWentStillReachesTheView) {
  // The 100 ms delay lets the indicator go before the answer arrives.
  node.Script("streamingPickTrap",
              {.record = AreaPickAnswer({Path({"b"})}), .delay = std::chrono::milliseconds(100)});
  Drag(kRectangle);
  ASSERT_EQ(PickCalls(1).size(), 1u);
  // View 7 does not exist, so this leaves view 0 with no indicator while its trap answer is still
  // pending.
  access.UpdateIndicator(7);
  EXPECT_EQ(access.Indicator(), nullptr);
  EXPECT_TRUE(Eventually(
      [&] { return Locked(0, [](ViewParameters& v) { return v.pickEventQueue.size() == 1; }); }));
}

TEST_F(StreamingIndicatorTest, GoingAwayHandsTheHostIndicatorBackWithTheLatestSettings) {
  // Switching to a missing view first makes the viewer use the host's indicator, which is recorded
  // here.
  access.UpdateIndicator(7);
  KROIndicator* host = viewer->GetIndicator();
  access.UpdateIndicator(0);
  ASSERT_NE(viewer->GetIndicator(), host);
  EXPECT_EQ(access.Indicator()->GetFather(), host->GetFather());
  access.Indicator()->SetTrapStyle(2);
  access.Indicator()->SetMultiSelBehavior(5);
  // Leaving view 0 copies its trap style 2 and behaviour 5 onto the host's indicator.
  access.UpdateIndicator(7);
  EXPECT_EQ(access.Indicator(), nullptr) << "view 7 does not exist";
  EXPECT_EQ(viewer->GetIndicator(), host);
  EXPECT_EQ(host->GetTrapStyle(), 2u);
  EXPECT_EQ(host->GetMultiSelBehavior(), 5);

  access.UpdateIndicator(0);
  access.Indicator()->SetTrapStyle(4);
  // After this, the style set to 4 above is not handed back, so the host keeps 2.
  access.MultiviewModified(nullptr);  // no layout: the indicator detaches from the host's
  access.UpdateIndicator(7);
  EXPECT_EQ(viewer->GetIndicator(), host) << "the viewer falls back on its own indicator";
  EXPECT_EQ(host->GetTrapStyle(), 2u) << "a detached indicator hands nothing back";
}

}  // namespace
