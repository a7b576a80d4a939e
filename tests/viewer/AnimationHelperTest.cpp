/*
 * Drives KROStreamingAnimationHelper, created either for a viewer's view or for a bare node,
 * against the fixture's scripted rendering node. Each recorded call is read back by function,
 * version and parameters. Viewer helpers must track the view's animationActive flag and refuse
 * work on an inactive view or a stopped node. A refused setActiveFrame must become an error event.
 * Node helpers send calls without views and without call accounting.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KROStreamingAnimationHelper.h"
#include "StreamingViewerFixture.h"
#include "ViewerTestAccess.h"
#include "Vis/UID.h"
#include "camera/RemoteObjectTypes.h"

namespace {

using Reply = TestSupport::ScriptedRenderingNode::Reply;
using Helper = KROStreamingAnimationHelper;

// Helpers are given back with Release rather than deleted.
struct HelperDeleter {
  void operator()(Helper* helper) const { helper->Release(); }
};
using HelperHolder = std::unique_ptr<Helper, HelperDeleter>;

class AnimationHelperTest : public StreamingViewerTest {
 protected:
  HelperHolder ForView(unsigned view = 0) {
    return HelperHolder(Helper::Create(viewer.get(), view));
  }
  HelperHolder ForNode() {
    return HelperHolder(Helper::Create(access.View(0).clientNode, access.View(0).nodeId));
  }
  bool AnimationActive() { return access.View(0).animationActive; }
  // Waits until at least `count` calls are recorded and returns the newest; a timed-out wait only
  // fails the expectation.
  TestSupport::ScriptedRenderingNode::RecordedCall LastCall(std::size_t count) {
    EXPECT_TRUE(node.WaitForCalls(count));
    return node.Calls().back();
  }
  // Reads the "frameIds" object array and turns each UID into its text, in the order sent.
  static std::vector<std::string> FrameIds(const VOZ::Parameters& parameters) {
    std::vector<std::unique_ptr<Vis::UID>> ids;
    EXPECT_EQ(parameters.ReadObjectArray("frameIds", RemoteObjectType::kFrameId, ids), S_OK);
    std::vector<std::string> texts;
    for (const auto& id : ids) texts.push_back(id->ToString());
    return texts;
  }
};

TEST_F(AnimationHelperTest, EachOperationSendsItsFunctionAndTheViewFollowsWhetherItPlays) {
  HelperHolder helper = ForView();
  ASSERT_NE(helper, nullptr);
  EXPECT_STREQ(helper->IsA(), "KROStreamingViewerAnimHelper");
  EXPECT_TRUE(helper->IsAKindOf("KROStreamingAnimationHelper"));

  // PlayAnimation goes out as version 2 of "playAnimation", while the state changes below go out
  // as version 1.
  ASSERT_EQ(helper->PlayAnimation({"A", "B"}, Helper::PingPong, 0.5f), S_OK);
  auto call = LastCall(1);
  EXPECT_EQ(call.function, "playAnimation");
  EXPECT_EQ(call.version, 2);
  EXPECT_EQ(FrameIds(call.parameters), (std::vector<std::string>{"A", "B"}));
  std::string loop;
  float time = 0;
  EXPECT_EQ(call.parameters.ReadString("loop", loop), S_OK);
  EXPECT_EQ(loop, "PingPong");
  EXPECT_EQ(call.parameters.ReadFloat("timeBetweenFrames", time), S_OK);
  EXPECT_EQ(time, 0.5f);
  EXPECT_TRUE(AnimationActive());

  struct Step {
    Helper::PlayState state;
    const char* function;
    std::optional<bool> pause;
    bool activeAfter;
  };
  // Running count of recorded calls, raised by one for each step.
  std::size_t calls = 1;
  for (const Step& step : {Step{Helper::Paused, "pauseResumeAnimation", true, false},
                           Step{Helper::Playing, "pauseResumeAnimation", false, true},
                           Step{Helper::Stopped, "stopAnimation", std::nullopt, false}}) {
    SCOPED_TRACE(step.function);
    ASSERT_EQ(helper->SetAnimationState(step.state), S_OK);
    call = LastCall(++calls);
    EXPECT_EQ(call.function, step.function);
    EXPECT_EQ(call.version, 1);
    bool pause = false;
    // Only pausing and resuming carry a "pause" flag; for stopAnimation, reading it must fail.
    EXPECT_EQ(SUCCEEDED(call.parameters.ReadBool("pause", pause)), step.pause.has_value());
    if (step.pause) {
      EXPECT_EQ(pause, *step.pause);
    }
    EXPECT_EQ(AnimationActive(), step.activeAfter);
  }
  // A value outside the named states is refused with E_INVALIDARG while the view is playable.
  EXPECT_EQ(helper->SetAnimationState(static_cast<Helper::PlayState>(3)), E_INVALIDARG);

  ASSERT_EQ(helper->SetActiveFrame("42"), S_OK);
  call = LastCall(++calls);
  EXPECT_EQ(call.function, "setActiveFrame");
  std::uint64_t id = 0;
  // The frame text "42" is sent as the number 42 under "id".
  EXPECT_EQ(call.parameters.ReadUint64("id", id), S_OK);
  EXPECT_EQ(id, 42u);
  EXPECT_FALSE(AnimationActive()) << "jumping to a frame leaves the flag";
  // Resolved() reaching `calls`, five here (play, pause, resume, stop, set frame), shows that each
  // viewer call was accounted and answered.
  ASSERT_TRUE(Eventually([&] { return Resolved() == calls; })) << "accounted calls";
}

TEST_F(AnimationHelperTest, AViewThatCannotPlayRefusesAndSendsNothing) {
  HelperHolder helper = ForView();
  EXPECT_EQ(helper->PlayAnimation({}, Helper::Loop, 1), E_INVALIDARG) << "no frames";
  EXPECT_EQ(ForView(5)->PlayAnimation({}, Helper::Loop, 1), E_INVALIDARG);

  // With the view marked inactive, playing and jumping give E_INVALID_STATE, and the 50 ms wait
  // shows that no call reached the node.
  access.View(0).active = false;
  EXPECT_EQ(helper->PlayAnimation({"A"}, Helper::Loop, 1), E_INVALID_STATE);
  EXPECT_EQ(helper->SetActiveFrame("1"), E_INVALID_STATE);
  EXPECT_FALSE(AnimationActive());
  EXPECT_FALSE(node.WaitForCalls(1, std::chrono::milliseconds(50)));

  // Asking which frames exist needs no active view.
  VOZ::Parameters answer;
  std::vector<std::unique_ptr<Vis::UID>> ids;
  // The repeated F1 and the order F1, F0 show that the answer comes back as a sorted set without
  // repeats.
  for (const char* id : {"F1", "F1", "F0"}) ids.push_back(std::make_unique<Vis::UID>(id));
  answer.WriteObjectArray("frameIds", RemoteObjectType::kFrameId, ids);
  node.Script("getFrames", {.record = answer, .withCallId = false});
  EXPECT_EQ(helper->GetAvailableFrames(), (std::set<KROUnicodeString>{"F0", "F1"}));

  // Once node 0 is stopped, even an invalid state gives E_INVALID_STATE rather than E_INVALIDARG,
  // and the frame query gives an empty set.
  access.StopNode(0);
  EXPECT_EQ(helper->SetAnimationState(static_cast<Helper::PlayState>(3)), E_INVALID_STATE);
  EXPECT_TRUE(helper->GetAvailableFrames().empty());
  EXPECT_EQ(ForView(5)->SetAnimationState(Helper::Stopped), E_INVALID_STATE);
}

TEST_F(AnimationHelperTest, ARefusedCallBecomesAnErrorEventOfItsAction) {
  VOZ::Parameters refusal;
  refusal.WriteString("status", "UnknownFrame");
  node.Script("setActiveFrame", {.outcome = Reply::Outcome::Error, .record = refusal});
  // SetActiveFrame returns S_OK at once; the refusal comes later with the answer, hence the wait
  // for the error queue.
  ASSERT_EQ(ForView()->SetActiveFrame("7"), S_OK);
  ASSERT_TRUE(Eventually(
      [&] { return Locked(0, [](ViewParameters& v) { return !v.errorEventQueue.empty(); }); }));
  access.DispatchQueuedEvents(0);
  const auto errors = events->Of<KROStreamingErrorEvent>(KRO3DStreamingViewer::STREAMING_ERROR());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->GetFailedAction(), KROStreamingErrorEvent::SetActiveFrame);
}

TEST_F(AnimationHelperTest, ANodeHelperCallsItsNodeDirectly) {
  // Create gives nullptr for a null node and for a null viewer.
  EXPECT_EQ(Helper::Create(static_cast<VOZ::Node*>(nullptr), Vorn::NodeId(1)), nullptr);
  EXPECT_EQ(Helper::Create(static_cast<KRO3DStreamingViewer*>(nullptr), 0), nullptr);
  HelperHolder helper = ForNode();
  EXPECT_STREQ(helper->IsA(), "KROStreamingNodeAnimHelper");
  access.View(0).active = false;  // a bare node knows no views
  ASSERT_EQ(helper->PlayAnimation({"A"}, Helper::NoLoop, 2), S_OK);
  auto call = LastCall(1);
  EXPECT_EQ(call.function, "playAnimation");
  std::string loop;
  EXPECT_EQ(call.parameters.ReadString("loop", loop), S_OK);
  EXPECT_EQ(loop, "No");
  // A node helper leaves the view's animationActive flag untouched.
  EXPECT_FALSE(AnimationActive());
  ASSERT_EQ(helper->SetAnimationState(Helper::Stopped), S_OK);
  EXPECT_EQ(LastCall(2).function, "stopAnimation");
  EXPECT_EQ(Submitted(), 0u) << "no call accounting";
}

}  // namespace
