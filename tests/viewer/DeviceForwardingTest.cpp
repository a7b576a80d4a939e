/*
 * Feeds mouse and keyboard input through DeviceDriver into the window and checks which calls the
 * viewer forwards to the scripted node, and with which fields. A middle click sends streamingPick
 * at the viewport's centre. Motion sends streamingPickPrehighlight relative to the viewport's
 * top-left, turning the viewport's bottom-up y into a top-down offset, with its own timestamp. The
 * answer to a middle pick sets the pending focus distance. Nothing is forwarded when no view shows
 * the main viewpoint.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "InteractionSupport.h"
#include "StreamingViewerFixture.h"
#include "viewer/WallClock.h"

namespace {

using Reply = TestSupport::ScriptedRenderingNode::Reply;

constexpr int kSelectionButton = 1;
constexpr int kMiddleButton = 2;
constexpr int kAddModifierKey = 13;

// Mouse and keyboard go through the window to a viewer forwarding them, in a 320 × 200 window.
class DeviceForwardingTest : public StreamingViewerTest {
 protected:
  void SetUp() override {
    StreamingViewerTest::SetUp();
    access.ForwardDeviceEvents();
    // Picks are never answered, so the node only records the requests.
    node.Script("streamingPick", {.outcome = Reply::Outcome::Never});
  }

  // The calls of `function` once `expected` of them arrived (or a bound passed); with 0, what
  // came in a short while.
  std::vector<TestSupport::ScriptedRenderingNode::RecordedCall> CallsOf(const std::string& function,
                                                                        size_t expected) {
    std::vector<TestSupport::ScriptedRenderingNode::RecordedCall> calls;
    const auto collect = [&] {
      calls.clear();
      for (auto& call : node.Calls()) {
        if (call.function == function) calls.push_back(std::move(call));
      }
      // With expected 0 the check never succeeds, so Eventually runs its full 50 ms and returns
      // what arrived by then.
      return calls.size() >= expected && expected > 0;
    };
    Eventually(collect, std::chrono::milliseconds(expected ? 10000 : 50));
    return calls;
  }

  static std::uint32_t Read(const VOZ::Parameters& request, const char* key) {
    std::uint32_t value = 0;
    EXPECT_EQ(request.ReadUint32(key, value), S_OK) << key;
    return value;
  }
  static bool Flag(const VOZ::Parameters& request, const char* key) {
    bool value = false;
    EXPECT_EQ(request.ReadBool(key, value), S_OK) << key;
    return value;
  }

  DeviceDriver driver{*Window(), *viewer->GetVizViewer()};
};

TEST_F(DeviceForwardingTest, AMiddleClickPicksTheViewportCentreWithoutHighlight) {
  viewer->GetMain3DViewpoint()->SetViewport(20, 10, 100, 50);
  // Holding the add modifier key during the click sets addModifier; releasing it clears the
  // viewer's flag.
  driver.PressKey(kAddModifierKey);
  driver.Click(kMiddleButton, 40, 160);
  const auto picks = CallsOf("streamingPick", 1);
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].version, 1);
  // Viewport 100 x 50 puts its centre at 50, 25 from its top-left, wherever the click was (40,
  // 160).
  EXPECT_EQ(Read(picks[0].parameters, "positionX"), 50u);
  EXPECT_EQ(Read(picks[0].parameters, "positionY"), 25u);
  EXPECT_TRUE(Flag(picks[0].parameters, "addModifier"));
  EXPECT_FALSE(Flag(picks[0].parameters, "showHighlight"));
  // The pick carries exactly these four keys, in this order, and nothing else.
  EXPECT_EQ(picks[0].parameters.GetKeys(),
            (std::vector<std::string>{"positionX", "positionY", "addModifier", "showHighlight"}));

  driver.ReleaseKey(kAddModifierKey);
  EXPECT_FALSE(access.AddModifier());
}

TEST_F(DeviceForwardingTest, AViewportWithoutSizeTakesTheWindowsCentre) {
  viewer->GetMain3DViewpoint()->SetViewport(20, 10, 100, 0);
  driver.Click(kMiddleButton, 5, 5);
  const auto picks = CallsOf("streamingPick", 1);
  ASSERT_EQ(picks.size(), 1u);
  // Half of the 320 x 200 window gives 160, 100.
  EXPECT_EQ(Read(picks[0].parameters, "positionX"), 160u);
  EXPECT_EQ(Read(picks[0].parameters, "positionY"), 100u);
  EXPECT_FALSE(Flag(picks[0].parameters, "addModifier"));
}

TEST_F(DeviceForwardingTest, OnlyAMiddleReleaseWhereItsPressWasIsAClick) {
  driver.Press(kMiddleButton, 10, 10);
  driver.Move(30.5f, 40.5f);
  // Released 20 pixels from its press, so no pick; the move before it goes out as one prehighlight
  // at 30, 40, with fractions dropped.
  driver.Release(kMiddleButton, 30, 40);
  driver.Release(kMiddleButton, 10, 10);  // no press pending any more
  driver.Click(kSelectionButton, 50, 50);
  // Button 3 is neither the middle nor the selection button, and neither click picks.
  driver.Click(3, 50, 50);
  EXPECT_TRUE(CallsOf("streamingPick", 0).empty());
  const auto moves = CallsOf("streamingPickPrehighlight", 1);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(Read(moves[0].parameters, "positionX"), 30u);
  EXPECT_EQ(Read(moves[0].parameters, "positionY"), 40u);
}

struct MotionCase {
  const char* name;
  float viewport[4];
  float x, y;
  std::uint32_t positionX, positionY;
};

class MotionForwardingTest : public DeviceForwardingTest,
                             public testing::WithParamInterface<MotionCase> {};

TEST_P(MotionForwardingTest, PositionsAreRelativeToTheTopLeftOfTheViewport) {
  const MotionCase& c = GetParam();
  viewer->GetMain3DViewpoint()->SetViewport(c.viewport[0], c.viewport[1], c.viewport[2],
                                            c.viewport[3]);
  driver.Move(c.x, c.y);
  const auto moves = CallsOf("streamingPickPrehighlight", 1);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(Read(moves[0].parameters, "positionX"), c.positionX);
  EXPECT_EQ(Read(moves[0].parameters, "positionY"), c.positionY);
}

// Fractions are dropped: the whole-window viewport of size 0 gives 25.7, 150.9 as 25, 150; with no
// height there is no flip, and 15.2 - 10 gives 5. A point left of and above the viewport gives -10
// and -1, sent as the unsigned 32-bit values 4294967286 and 4294967295.
INSTANTIATE_TEST_SUITE_P(
    Viewports, MotionForwardingTest,
    testing::Values(
        // 200 - 10 - 50: the viewport's top is 140 pixels below the window's.
        MotionCase{"FlippedFromTheTop", {20, 10, 100, 50}, 25.7f, 150.9f, 5, 10},
        MotionCase{"WholeWindow", {0, 0, 0, 0}, 25.7f, 150.9f, 25, 150},
        MotionCase{"NoHeightNoFlip", {20, 10, 100, 0}, 25.7f, 15.2f, 5, 5},
        MotionCase{
            "LeftOfAndAboveWrapAround", {20, 10, 100, 50}, 10.f, 139.f, 4294967286u, 4294967295u}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(DeviceForwardingTest, EveryMotionIsForwardedWithItsOwnTimeAndNumber) {
  const std::uint64_t before = WallClockMilliseconds();
  for (int step = 0; step < 5; ++step) driver.Move(static_cast<float>(step), 0);
  // Each of the five moves is an accounted call, counted before any answer.
  EXPECT_EQ(Submitted(), 5u);
  const auto moves = CallsOf("streamingPickPrehighlight", 5);
  ASSERT_EQ(moves.size(), 5u);
  for (int step = 0; step < 5; ++step) {
    EXPECT_EQ(Read(moves[step].parameters, "positionX"), static_cast<std::uint32_t>(step));
    std::uint64_t timestamp = 0;
    ASSERT_EQ(moves[step].parameters.ReadUint64("timestamp", timestamp), S_OK);
    // Each timestamp lies in wall-clock milliseconds between the start of the test and its check.
    EXPECT_GE(timestamp, before);
    EXPECT_LE(timestamp, WallClockMilliseconds());
  }
}

TEST_F(DeviceForwardingTest, TheAnswerOfAMiddleClickUsesTheSightOfTheLatestClick) {
  KRO3DViewpoint* main = viewer->GetMain3DViewpoint();
  driver.Click(kMiddleButton, 1, 1);
  main->SetOrigin({0, 0, 11});
  // The second click is made after the origin moves to z 11; the late answer with intersection
  // point (0, 0, -4) is measured from this latest sight, giving 11 - (-4) = 15.
  driver.Click(kMiddleButton, 1, 1);
  VOZ::Parameters answer;
  answer.WriteDoubleArray("interesectionPoint", {0, 0, -4});
  access.OnMiddlePick(0, answer);  // the first click's answer, arriving now
  EXPECT_FLOAT_EQ(access.View(0).pendingFocusDistance.load(), 15.0f);
}

TEST_F(DeviceForwardingTest, NothingIsForwardedWhenNoViewShowsTheMainViewpoint) {
  // A new viewpoint made main is shown by no view, so neither motion nor clicks produce calls.
  viewer->SetMain3DViewpoint(KROPtr<KRO3DViewpoint>::Adopt(new KRO3DViewpoint).Get());
  driver.Move(1, 1);
  driver.Click(kMiddleButton, 1, 1);
  EXPECT_TRUE(node.Calls().empty());
  EXPECT_FALSE(node.WaitForCalls(1, std::chrono::milliseconds(50)));
}

}  // namespace
