/*
 * Feeds pick answers straight into the viewer's answer handlers through the test access, then
 * checks what gets queued, which calls are sent and how queued pick and error events are
 * dispatched. A point answer becomes one ray pick event with an intersection point and extra
 * information; an area answer keeps only the paths that name a rep. An empty answer either clears
 * the highlight or marks the view as up to date, depending on auto-highlight and the add modifier.
 * Dispatch tests follow event order, reference counts and whether anyone listens. Middle-click
 * answers set a pending focus distance that the next swap applies.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "InteractionSupport.h"
#include "StreamingViewerFixture.h"

namespace {

using PickEvents = std::vector<KROPtr<KROStreamingPickEvent>>;

class PickAnswersTest : public StreamingViewerTest {
 protected:
  PickEvents Picks() {
    return events->Of<KROStreamingPickEvent>(KRO3DStreamingViewer::STREAMING_PICK());
  }
  std::size_t QueuedPicks() {
    // Reads the queue size under the view's lock.
    return Locked(0, [](ViewParameters& v) { return v.pickEventQueue.size(); });
  }
  void SetCallIds(std::uint64_t submitted, std::uint64_t displayed) {
    // Sets both counters within one locked section.
    Locked(0, [&](ViewParameters& v) {
      v.submittedCallId = submitted;
      return v.displayedCallId = displayed;
    });
  }
  std::uint64_t Displayed() {
    return Locked(0, [](ViewParameters& v) { return v.displayedCallId; });
  }
};

struct PointCase {
  const char* name;
  std::function<void(VOZ::Parameters&)> addToAnswer;
  KROMathPoint point;
  KROStreamingPickEvent::ExtraInfo extra;
};

class PointPickAnswerTest : public PickAnswersTest,
                            public testing::WithParamInterface<PointCase> {};

TEST_P(PointPickAnswerTest, QueuesOneEventWithThePointAndExtraInformation) {
  const PointCase& c = GetParam();
  // A path through part then face with sub-element 4; the event must report the same path.
  VOZ::Parameters answer = PointPickAnswer(Path({"part", "face"}, {4}));
  c.addToAnswer(answer);
  // The third argument is the add modifier, which comes back as KeepPreviousPick.
  access.OnPick(0, answer, true);
  EXPECT_TRUE(Window()->GetDrawRequestFlag()) << "the event is dispatched at the next draw";
  access.DispatchQueuedEvents(0);
  const PickEvents picks = Picks();
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_TRUE(picks[0]->IsRayPick());
  EXPECT_TRUE(picks[0]->KeepPreviousPick());
  EXPECT_EQ(picks[0]->GetSessionID(), KROUnicodeString(kSession));
  EXPECT_EQ(picks[0]->GetPickedObjects(), std::vector<Vis::RepPath>{Path({"part", "face"}, {4})});
  EXPECT_EQ(picks[0]->GetIntersectedPoint(), c.point);
  EXPECT_EQ(picks[0]->GetExtraPickingInfo(), c.extra);
}

VOZ::Parameters Info(const char* key, const char* value) {
  VOZ::Parameters info;
  // A null key leaves the key field out, and the expected result turns that into an empty key.
  if (key) info.WriteString("key", key);
  info.WriteString("value", value);
  return info;
}

void AddExtra(VOZ::Parameters& answer, std::vector<VOZ::Parameters> infos) {
  std::vector<std::unique_ptr<VOZ::Parameters>> records;
  for (auto& info : infos) records.push_back(std::make_unique<VOZ::Parameters>(std::move(info)));
  // Extra information goes under extraPickingInfo as an array of Parameters records.
  answer.WriteObjectArrayPrivate("extraPickingInfo", "Parameters", std::move(records));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PointPickAnswerTest,
    testing::Values(PointCase{"NoPointNoExtra", [](VOZ::Parameters&) {}, {0, 0, 0}, {}},
                    PointCase{"TwoCoordinatesPadWithZero",
                              [](VOZ::Parameters& a) {
                                a.WriteDoubleArray("interesectionPoint", {1.5, -2});
                              },
                              {1.5, -2, 0},
                              {}},
                    PointCase{"FourCoordinatesKeepThree",
                              [](VOZ::Parameters& a) {
                                a.WriteDoubleArray("interesectionPoint", {1, 2, 3, 4});
                              },
                              {1, 2, 3},
                              {}},
                    PointCase{"AKeyTwiceKeepsItsFirstValue",
                              [](VOZ::Parameters& a) {
                                // Of the two entries with key a, only the first survives. The
                                // keyless entry gets an empty key, and first-appearance order is
                                // kept.
                                AddExtra(a, {Info("a", "first"), Info("b", "x"),
                                             Info("a", "second"), Info(nullptr, "keyless")});
                              },
                              {0, 0, 0},
                              {{"a", "first"}, {"b", "x"}, {"", "keyless"}}}),
    [](const auto& test) { return std::string(test.param.name); });

struct NothingCase {
  const char* name;
  bool autoHighlight;
  bool addModifier;
  bool area;
  bool clearsHighlight;
};

class PickedNothingTest : public PickAnswersTest,
                          public testing::WithParamInterface<NothingCase> {};

TEST_P(PickedNothingTest, ClearsTheHighlightOrCountsTheViewAsUpToDate) {
  const NothingCase& c = GetParam();
  viewer->ActivateAutoHighlight(c.autoHighlight);
  // Submitted 5 against displayed 2 shows whether the handler marks the view up to date (5) or
  // leaves it alone (2).
  SetCallIds(5, 2);
  if (c.area) {
    access.OnPickTrap(0, AreaPickAnswer({}), c.addModifier);
  } else {
    access.OnPick(0, PointPickAnswer(Path({})), c.addModifier);
  }
  EXPECT_EQ(QueuedPicks(), 0u);
  // The clearing call is expected only when the service does not highlight and the pick does not
  // add to the selection. In that case displayed stays 2.
  if (c.clearsHighlight) {
    ASSERT_TRUE(node.WaitForCalls(1));
    EXPECT_EQ(node.Calls()[0].function, "streamingEmptyHighlight");
    EXPECT_EQ(Displayed(), 2u);
  } else {
    // Otherwise nothing is sent, and displayed jumps from 2 to the submitted 5.
    EXPECT_EQ(Displayed(), 5u);
    EXPECT_FALSE(node.WaitForCalls(1, std::chrono::milliseconds(50)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PickedNothingTest,
    testing::Values(NothingCase{"ServiceHighlights", true, false, false, false},
                    NothingCase{"AddingToTheSelection", false, true, false, false},
                    NothingCase{"ClientHighlights", false, false, false, true},
                    NothingCase{"AreaClientHighlights", false, false, true, true},
                    NothingCase{"AreaAdding", false, true, true, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(PickAnswersTest, UnreadableAnswersAndEmptyAreaPathsChangeNothing) {
  SetCallIds(5, 2);
  VOZ::Parameters mistyped;
  // repIds holds a string instead of a rep path object.
  mistyped.WriteString("repIds", "a");
  access.OnPick(0, mistyped, false);
  access.OnPick(0, VOZ::Parameters{}, false);
  access.OnPickTrap(0, mistyped, false);
  // An area whose paths all name no rep changes nothing. By contrast, an empty area list in the
  // client-highlight case sends the clearing call.
  access.OnPickTrap(0, AreaPickAnswer({Path({}), Path({})}), false);
  // A valid answer addressed to view 3 must leave view 0 untouched.
  access.OnPick(3, PointPickAnswer(Path({"a"})), false);
  EXPECT_EQ(QueuedPicks(), 0u);
  EXPECT_EQ(Displayed(), 2u);
  EXPECT_FALSE(node.WaitForCalls(1, std::chrono::milliseconds(50)));
}

TEST_F(PickAnswersTest, AnAreaPickKeepsThePathsThatNameARep) {
  // The middle path names no rep and is dropped; the other two keep their order.
  access.OnPickTrap(0, AreaPickAnswer({Path({"a"}), Path({}), Path({"b", "c"})}), false);
  access.DispatchQueuedEvents(0);
  const PickEvents picks = Picks();
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_FALSE(picks[0]->IsRayPick());
  EXPECT_EQ(picks[0]->GetPickedObjects(),
            (std::vector<Vis::RepPath>{Path({"a"}), Path({"b", "c"})}));
}

TEST(PickAnswers, AnAreaPickNeedsListenersAPointPickDoesNot) {
  // Static, so the node outlives the viewer built below. This test uses no fixture, so nobody
  // subscribes to the viewer.
  static TestSupport::ScriptedRenderingNode node("RenderServer", "quiet");
  ViewerHolder viewer = MakeViewer();
  KRO3DStreamingViewerTestAccess access(*viewer);
  ASSERT_TRUE(
      access.AttachNode(0, node.GetUrl(), "RenderServer", "quiet", std::chrono::seconds(10)));
  // With no listener the area answer is dropped at once, while the point answer is queued anyway.
  access.OnPickTrap(0, AreaPickAnswer({Path({"a"})}), false);
  EXPECT_TRUE(access.View(0).pickEventQueue.empty());
  access.OnPick(0, PointPickAnswer(Path({"a"})), false);
  EXPECT_EQ(access.View(0).pickEventQueue.size(), 1u);
  // Nobody listens: dispatch releases what waits.
  KROPtr<KROStreamingPickEvent> queued = access.View(0).pickEventQueue.front();
  access.DispatchQueuedEvents(0);
  EXPECT_TRUE(access.View(0).pickEventQueue.empty());
  // Only queued still holds the event, so dispatch left no reference behind.
  EXPECT_EQ(queued->GetRefCount(), 1u);
}

TEST_F(PickAnswersTest, ListenersSeePicksInOrderThenErrors) {
  // The error is registered before both picks yet is heard after them. Picks are dispatched first,
  // each kind in arrival order.
  access.RegisterFailedAction(0, KROStreamingErrorEvent::Highlight, VOZ::Parameters{});
  access.OnPick(0, PointPickAnswer(Path({"first"})), false);
  access.OnPickTrap(0, AreaPickAnswer({Path({"second"})}), false);
  std::vector<std::string> seen;
  struct Listener : KROEventSubscriber {
    std::vector<std::string>* seen;
    void On(const char* name, KROBaseUnknown*, KRONotification*, KROSubscriberData, KROCallbackId) {
      seen->push_back(name == KRO3DStreamingViewer::STREAMING_PICK() ? "pick" : "error");
    }
  };
  auto listener = KROPtr<Listener>::Adopt(new Listener);
  listener->seen = &seen;
  listener->AddCallback(viewer.get(), KRO3DStreamingViewer::STREAMING_PICK(), &Listener::On, 0);
  listener->AddCallback(viewer.get(), KRO3DStreamingViewer::STREAMING_ERROR(), &Listener::On, 0);
  access.DispatchQueuedEvents(0);
  EXPECT_EQ(seen, (std::vector<std::string>{"pick", "pick", "error"}));
  const PickEvents picks = Picks();
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[0]->GetPickedObjects()[0], Path({"first"}));
}

// The dispatch holds an event no longer than its own listeners run: by the next event's turn the
// previous one is the listeners' alone.
TEST_F(PickAnswersTest, EachEventIsReleasedOnceItsOwnDispatchReturns) {
  access.OnPick(0, PointPickAnswer(Path({"first"})), false);
  access.OnPick(0, PointPickAnswer(Path({"second"})), false);
  access.RegisterFailedAction(0, KROStreamingErrorEvent::Highlight, VOZ::Parameters{});
  access.RegisterFailedAction(0, KROStreamingErrorEvent::Pick, VOZ::Parameters{});
  // The test holds references to the first events and only raw pointers to the second ones, so it
  // can compare counts without adding to them.
  const KROPtr<KRONotification> firstPick = access.View(0).pickEventQueue.front();
  const KRONotification* secondPick = access.View(0).pickEventQueue.back().Get();
  const KROPtr<KRONotification> firstError = access.View(0).errorEventQueue.front();
  const KRONotification* secondError = access.View(0).errorEventQueue.back().Get();
  std::vector<unsigned long> countsAtTheNext;
  struct Listener : KROEventSubscriber {
    std::function<void(KRONotification*)> on;
    void On(const char*, KROBaseUnknown*, KRONotification* event, KROSubscriberData,
            KROCallbackId) {
      on(event);
    }
  };
  auto listener = KROPtr<Listener>::Adopt(new Listener);
  listener->on = [&](KRONotification* event) {
    // Taken while the second event is being dispatched, after the first event's dispatch has
    // returned.
    if (event == secondPick) countsAtTheNext.push_back(firstPick->GetRefCount());
    if (event == secondError) countsAtTheNext.push_back(firstError->GetRefCount());
  };
  listener->AddCallback(viewer.get(), KRO3DStreamingViewer::STREAMING_PICK(), &Listener::On, 0);
  listener->AddCallback(viewer.get(), KRO3DStreamingViewer::STREAMING_ERROR(), &Listener::On, 0);
  access.DispatchQueuedEvents(0);
  // Counts taken after all dispatch must match those seen at the next event, so dispatch had
  // already dropped its hold on the first event by then.
  EXPECT_EQ(countsAtTheNext,
            (std::vector<unsigned long>{firstPick->GetRefCount(), firstError->GetRefCount()}));
}

// Listens to picks only.
class PickListener : public KROEventSubscriber {
 public:
  void On(const char*, KROBaseUnknown*, KRONotification*, KROSubscriberData, KROCallbackId) {}
};

TEST_F(PickAnswersTest, AnErrorNobodyListensToIsReleased) {
  ViewerHolder quiet = MakeViewer();
  // A second viewer with only a pick listener, so its errors have nobody to hear them.
  KRO3DStreamingViewerTestAccess quietAccess(*quiet);
  ASSERT_TRUE(
      quietAccess.AttachNode(0, node.GetUrl(), kServer, kSession, std::chrono::seconds(10)));
  auto listener = KROPtr<PickListener>::Adopt(new PickListener);
  listener->AddCallback(quiet.get(), KRO3DStreamingViewer::STREAMING_PICK(), &PickListener::On, 0);
  quietAccess.RegisterFailedAction(0, KROStreamingErrorEvent::Pick, VOZ::Parameters{});
  KROPtr<KROStreamingErrorEvent> queued = quietAccess.View(0).errorEventQueue.front();
  quietAccess.DispatchQueuedEvents(0);
  EXPECT_TRUE(quietAccess.View(0).errorEventQueue.empty());
  // After dispatch only queued holds the error.
  EXPECT_EQ(queued->GetRefCount(), 1u);
}

TEST_F(PickAnswersTest, ARefusedCameraTakesTheStalePictureAwayBeforeListenersHear) {
  const auto background = KROPtr<KRO3DRep>::Adopt(new KRO3DBagRep);
  // An empty bag rep is set as the view's background and shown in the main viewpoint.
  access.View(0).backgroundRep = background;
  viewer->GetMain3DViewpoint()->AddRep(background.Get());
  access.RegisterFailedAction(0, KROStreamingErrorEvent::SetCamera, VOZ::Parameters{});
  // Dispatching the SetCamera failure removes the background from both the view and the viewpoint,
  // and the error event is still delivered once.
  access.DispatchQueuedEvents(0);
  EXPECT_FALSE(access.View(0).backgroundRep);
  EXPECT_TRUE(viewer->GetMain3DViewpoint()->GetReps().empty());
  EXPECT_EQ(events->Of<KROStreamingErrorEvent>(KRO3DStreamingViewer::STREAMING_ERROR()).size(), 1u);
}

struct MiddleCase {
  const char* name;
  std::optional<std::vector<double>> point;
  // Expected pending focus distance; -1 when none.
  float distance;
};

class MiddlePickAnswerTest : public PickAnswersTest,
                             public testing::WithParamInterface<MiddleCase> {};

// The middle click was sent from the default viewpoint: eye at (0, 0, 1) looking down -Z.
TEST_P(MiddlePickAnswerTest, GivesTheDistanceAlongTheSightOfTheClick) {
  const MiddleCase& c = GetParam();
  access.ForwardDeviceEvents();
  DeviceDriver driver(*Window(), *viewer->GetVizViewer());
  node.Script("streamingPick",
              {.outcome = TestSupport::ScriptedRenderingNode::Reply::Outcome::Never});
  driver.Click(2, 10, 10);
  VOZ::Parameters answer;
  if (c.point) answer.WriteDoubleArray("interesectionPoint", *c.point);
  access.OnMiddlePick(0, answer);
  // The pending distance is stored straight from the answer, even when it is negative.
  EXPECT_FLOAT_EQ(access.View(0).pendingFocusDistance.load(), c.distance);
  const float before = viewer->GetMain3DViewpoint()->GetFocusDistance();
  access.OnSwap();
  EXPECT_FLOAT_EQ(viewer->GetMain3DViewpoint()->GetFocusDistance(),
                  c.distance > 0 ? c.distance : before);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MiddlePickAnswerTest,
    testing::Values(MiddleCase{"InFront", std::vector<double>{0, 0, -4}, 5.0f},
                    MiddleCase{"BehindTheEyeIsNeverApplied", std::vector<double>{0, 0, 3}, -2.0f},
                    MiddleCase{"OriginMeansNoHit", std::vector<double>{0, 0, 0}, -1.0f},
                    MiddleCase{"TwoCoordinates", std::vector<double>{0, 0}, -1.0f},
                    MiddleCase{"NoPoint", std::nullopt, -1.0f}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
