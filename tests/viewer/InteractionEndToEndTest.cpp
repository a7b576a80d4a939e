/*
 * Drives a connected streaming viewer end to end through synthetic mouse events and a scripted
 * rendering node. It checks that clicks, rubber bands, middle clicks and motion become the
 * expected service calls, pick events, manipulator steps and selections. The fixture connects,
 * adds two proxy reps whose ids match the node's answers, gives the first one a recording
 * manipulator and makes the selection agent the viewer's father. Camera and pre-highlight calls
 * are scripted to publish a frame tagged with their call id. Each test then runs the host's event
 * loop until the awaited effect appears.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "InteractionSupport.h"
#include "KROEventLoop.h"
#include "StreamingViewerFixture.h"
#include "KRO3DStreamingProxyRep.h"

namespace {

using Reply = TestSupport::ScriptedRenderingNode::Reply;

// Button numbers as the driver passes them: 1 is used for selection and 2 for the middle-click
// focus test.
constexpr int kSelectionButton = 1;
constexpr int kMiddleButton = 2;

// A host that connected its viewer to a rendering node, with proxy reps for two remote objects
// of the session under its main viewpoint, and that drives the viewer through its window's
// mouse as a user would.
class InteractionEndToEndTest : public testing::Test {
 protected:
  static constexpr const char* kServer = "RenderServer";
  static constexpr const char* kSession = "session-E2E";

  void SetUp() override {
    // Camera and pre-highlight changes bring a picture, as the service renders one.
    for (const char* function : {"streamingSetCamera", "streamingPickPrehighlight"}) {
      // Each reply is followed by a frame tagged with the same call id, built by PublishFrame.
      node.Script(function, {.then = [this](std::uint64_t callId) { PublishFrame(callId); }});
    }
    Window()->Expose();
    ASSERT_EQ(viewer->SetConnectionParameters(node.GetUrl(),
                                              {kSession, kServer, Vis::kViewSizedRawSession},
                                              KRO3DStreamingViewer::kNoAuthentification),
              S_OK);
    // Making the agent the father is what lets SelectionAgent receive the multi-selection in the
    // rubber-band test.
    viewer->SetFather(agent.Get());
    for (const char* id : {"engine", "wheel"}) {
      // Adopt takes over the reference CreateRep returns, and the vector keeps both reps alive for
      // the whole test.
      proxies.push_back(
          KROPtr<KRO3DStreamingProxyRep>::Adopt(KRO3DStreamingProxyRep::CreateRep(kSession, id)));
      viewer->GetMain3DViewpoint()->AddRep(proxies.back().Get());
    }
    // Only the engine proxy gets the manipulator, so recorded steps come from picks of the engine
    // alone.
    proxies[0]->SetManipulator(manipulator.Get());
    // Waits up to 5 s for the draw requested after connecting to finish before any test begins.
    KROEventLoop::Get().RunUntil([&] { return !Window()->GetDrawRequestFlag(); },
                                 std::chrono::seconds(5));
  }

  void PublishFrame(std::uint64_t callId) {
    // 320 × 200 pixels at 4 bytes each gives 256 000 bytes, all set to 0x40.
    std::vector<unsigned char> pixels(320 * 200 * 4, 0x40);
    VOZ::Parameters frame;
    frame.WriteBuffer("colorImgBuffer", Vorn::Binary::Copy(pixels.data(), pixels.size()));
    frame.WriteUint64("latestResolvedCallId", callId);
    node.Publish("StreamingEvent", frame);
  }

  KROGraphicWindow* Window() const { return static_cast<KROGraphicWindow*>(viewer->GetSupport()); }

  std::vector<TestSupport::ScriptedRenderingNode::RecordedCall> CallsOf(
      const std::string& function) {
    std::vector<TestSupport::ScriptedRenderingNode::RecordedCall> calls;
    // Each call takes a fresh snapshot of the node's recorded calls. Moving out of it is sound
    // because the temporary lives until the loop ends.
    for (auto& call : node.Calls()) {
      if (call.function == function) calls.push_back(std::move(call));
    }
    return calls;
  }
  // Runs the host's loop until `done`, as the application would while the user waits.
  bool RunUntil(const std::function<bool()>& done) {
    return KROEventLoop::Get().RunUntil(done, std::chrono::seconds(10));
  }

  TestSupport::ScriptedRenderingNode node{kServer, kSession};
  ViewerHolder viewer = MakeViewer();
  KROPtr<EventRecorder> events = KROPtr<EventRecorder>::Adopt(new EventRecorder(*viewer));
  KROPtr<SelectionAgent> agent = KROPtr<SelectionAgent>::Adopt(new SelectionAgent);
  KROPtr<RecordingManipulator> manipulator =
      KROPtr<RecordingManipulator>::Adopt(new RecordingManipulator);
  std::vector<KROPtr<KRO3DStreamingProxyRep>> proxies;
  // Members are built in declaration order, so viewer exists before events, and driver comes last
  // because it reads Window() and GetVizViewer() from the viewer.
  DeviceDriver driver{*Window(), *viewer->GetVizViewer()};
};

TEST_F(InteractionEndToEndTest, AClickSelectsTheRemoteObjectThroughItsProxyRep) {
  VOZ::Parameters answer = PointPickAnswer(Path({"engine"}));
  answer.WriteDoubleArray("interesectionPoint", {0, 0, -4});
  node.Script("streamingPick", {.record = answer});
  viewer->GetMain3DViewpoint()->SetViewport(20, 10, 100, 50);

  // The viewport's left edge is at 20, so a click at x 45 is expected to reach the node as
  // positionX 25. For y the expected value is 10.
  driver.Click(kSelectionButton, 45, 150);
  // The first manipulator step comes only after the pick answer returns, so waiting on it also
  // waits for the round trip.
  ASSERT_TRUE(RunUntil([&] { return !manipulator->steps.empty(); }));
  const auto picks = CallsOf("streamingPick");
  ASSERT_EQ(picks.size(), 1u);
  std::uint32_t x = 0, y = 0;
  picks[0].parameters.ReadUint32("positionX", x);
  picks[0].parameters.ReadUint32("positionY", y);
  EXPECT_EQ(x, 25u);
  EXPECT_EQ(y, 10u);

  const auto events_ = events->Of<KROStreamingPickEvent>(KRO3DStreamingViewer::STREAMING_PICK());
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0]->GetPickedObjects()[0], Path({"engine"}));
  // A single click takes the manipulator through all five steps in this order.
  EXPECT_EQ(manipulator->StepNames(),
            (std::vector<std::string>{"Preactivate", "Activate", "BeginManipulate", "Manipulate",
                                      "EndManipulate"}));
  // The path handed to the manipulator holds the engine proxy, matched by the id the node
  // answered.
  EXPECT_EQ(manipulator->steps[0].reps, std::vector<KRORep*>{proxies[0].Get()});
}

TEST_F(InteractionEndToEndTest, ARubberBandSelectsEveryRemoteObjectWithAProxyRep) {
  node.Script("streamingPickTrap",
              {.record = AreaPickAnswer({Path({"engine"}), Path({"unknown"}), Path({"wheel"})})});
  // Behaviour 2 is expected to go out as selection type intersect.
  viewer->GetIndicator()->SetMultiSelBehavior(2);
  driver.Press(kSelectionButton, 10, 10);
  driver.Move(60, 40);
  // Only the press and release corners are sent. The intermediate move to (60, 40) does not appear
  // in selectionPoints.
  driver.Release(kSelectionButton, 90, 70);
  ASSERT_TRUE(RunUntil([&] { return !agent->selections.empty(); }));
  const auto traps = CallsOf("streamingPickTrap");
  ASSERT_EQ(traps.size(), 1u);
  std::string type;
  std::vector<std::uint32_t> points;
  traps[0].parameters.ReadString("selectionType", type);
  traps[0].parameters.ReadUint32Array("selectionPoints", points);
  EXPECT_EQ(type, "intersect");
  EXPECT_EQ(points, (std::vector<std::uint32_t>{10, 10, 90, 70}));
  ASSERT_EQ(agent->selections.size(), 1u);
  EXPECT_EQ(agent->selections[0],
            (std::vector<std::vector<KRORep*>>{{proxies[0].Get()}, {proxies[1].Get()}}));
  // The whole area still produces a single pick event.
  EXPECT_EQ(events->Of<KROStreamingPickEvent>(KRO3DStreamingViewer::STREAMING_PICK()).size(), 1u);
}

TEST_F(InteractionEndToEndTest, AMiddleClickFocusesOnWhatLiesUnderTheCentre) {
  VOZ::Parameters answer;
  answer.WriteDoubleArray("interesectionPoint", {0, 0, -4});
  node.Script("streamingPick", {.record = answer});
  // Clicked at (5, 5), yet the pick must go out at x 160, the centre, as checked below.
  driver.Click(kMiddleButton, 5, 5);
  KRO3DViewpoint* main = viewer->GetMain3DViewpoint();
  // The distance 5 is 1 − (−4): from the eye's z of 1 to the hit's z of −4 along the line of
  // sight.
  EXPECT_TRUE(RunUntil([&] { return main->GetFocusDistance() == 5.0f; }))
      << "the eye at (0, 0, 1) looks down -Z";
  const auto picks = CallsOf("streamingPick");
  ASSERT_EQ(picks.size(), 1u);
  std::uint32_t x = 0;
  picks[0].parameters.ReadUint32("positionX", x);
  EXPECT_EQ(x, 160u);
}

TEST_F(InteractionEndToEndTest, EveryMouseMotionAsksForAPreHighlight) {
  // Seven moves at x 10 through 16, each at a distinct position, so each one is expected to ask
  // for a pre-highlight.
  for (int step = 0; step < 7; ++step) driver.Move(10.0f + step, 20.0f);
  EXPECT_TRUE(Eventually([&] { return CallsOf("streamingPickPrehighlight").size() == 7; }));
  // Each pre-highlight reply publishes a frame, so the pending draw must finish within the 10 000
  // ms limit.
  EXPECT_EQ(viewer->WaitPendingDraw(10000, false), S_OK);
}

// Answers arrive on node threads while the user-interface thread dispatches the events they
// queue and, from a listener, sends scene commands that the node refuses.
class PickListener : public KROEventSubscriber {
 public:
  explicit PickListener(KRO3DStreamingViewer& viewer) : _Viewer(viewer) {}
  // Runs during dispatch and issues two commands for view 0. The node refuses HideShow, so each
  // pick is expected to add one error event.
  void OnPick(const char*, KROBaseUnknown*, KRONotification*, KROSubscriberData, KROCallbackId) {
    KRO3DStreamingViewer::RepPaths paths;
    paths.push_back(std::make_unique<Vis::RepPath>(Path({"engine"})));
    _Viewer.HideShow(0, paths, false);
    _Viewer.Highlight(0, paths);
    ++picks;
  }
  int picks = 0;

 private:
  KRO3DStreamingViewer& _Viewer;
};

TEST_F(InteractionEndToEndTest, AnswersOnNodeThreadsMeetDispatchAndCommandsOnTheInterfaceThread) {
  node.Script("streamingPick", {.record = PointPickAnswer(Path({"engine"}))});
  node.Script("streamingHideShow", {.outcome = Reply::Outcome::Error});
  auto listener = KROPtr<PickListener>::Adopt(new PickListener(*viewer));
  listener->AddCallback(viewer.get(), KRO3DStreamingViewer::STREAMING_PICK(), &PickListener::OnPick,
                        0);
  constexpr int kPicks = 40;
  // Each round clicks and moves at a new x and then processes pending loop work, so node answers
  // keep arriving while events are being dispatched.
  for (int pick = 0; pick < kPicks; ++pick) {
    driver.Click(kSelectionButton, 10 + pick, 10);
    driver.Move(11.0f + pick, 10);
    KROEventLoop::Get().ProcessPending();
  }
  const auto errorCount = [&] {
    return events->Of<KROStreamingErrorEvent>(KRO3DStreamingViewer::STREAMING_ERROR()).size();
  };
  // Every one of the 40 picks must reach the listener, and every refused HideShow must give an
  // error.
  EXPECT_TRUE(RunUntil([&] { return listener->picks == kPicks && errorCount() == kPicks; }));
  // Five manipulator steps per click, as in the single-click test, gives 200 in all.
  EXPECT_EQ(manipulator->steps.size(), 5u * kPicks);
}

}  // namespace
