/*
 * Drives a KRONavigation3DViewer with synthetic mouse presses, motions and releases published
 * through its window. It records the selection traps that the indicator's trap manager reports as
 * complete. Each case sets a trap style and a gesture sequence, then expects either one trap with
 * given control points or none. Further tests check two more behaviours: an indicator installed on
 * a viewer is restored to the viewer's own once destroyed, and a notification sent up a chain of
 * commands stops at the first one that takes it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "KRODeviceEvent.h"
#include "KROGraphicWindow.h"
#include "KROMultiSel.h"
#include "KRONavigation3DViewer.h"

namespace {

struct Gesture {
  enum Kind { Press, Move, Release } kind;
  float x, y;
  // Defaults to the selection button, so only cases that name another button press outside
  // selection.
  int button = KRONavigation3DViewer::kSelectionButton;
};

struct TrapCase {
  const char* name;
  // As the cases expect, style 1 keeps two corners, 2 every point and 4 the press and release
  // points.
  unsigned trapStyle;
  std::vector<Gesture> gestures;
  // Empty: no trap completes.
  std::vector<float> controlPoints;
};

// Records the traps of a trap manager as they complete.
class TrapRecorder : public KROEventSubscriber {
 public:
  void OnTrap(const char*, KROBaseUnknown*, KRONotification* notification, KROSubscriberData,
              KROCallbackId) {
    // Any other notification fails the test here; gtest's ASSERT returns from this void callback.
    const auto* trap = dynamic_cast<const KROVizSelectionTrapDefinitionEvent*>(notification);
    ASSERT_NE(trap, nullptr);
    const float* points = trap->GetControlPoints();
    // Copies two floats per control point, x then y.
    traps.emplace_back(points, points + 2 * trap->GetNbControlPoints());
  }
  std::vector<std::vector<float>> traps;
};

// A viewer in a window, driven by mouse events as the window system gives them.
class SelectionTrapTest : public testing::TestWithParam<TrapCase> {
 protected:
  void Perform(const Gesture& gesture) {
    KRODevice* mouse = viewer->GetVizViewer()->GetMouseDevice();
    // Press and release take integer pixel positions, while motion keeps the floats.
    const int x = static_cast<int>(gesture.x), y = static_cast<int>(gesture.y);
    KRONotification* event = nullptr;
    switch (gesture.kind) {
      case Gesture::Press:
        event = new KROPressEvent(mouse, gesture.button, x, y);
        break;
      case Gesture::Move:
        event = new KROMotionEvent(mouse, gesture.x, gesture.y);
        break;
      case Gesture::Release:
        event = new KROReleaseEvent(mouse, gesture.button, x, y);
        break;
    }
    // The event enters through the window, as a window system's would, not straight into the
    // viewer.
    static_cast<KROGraphicWindow*>(viewer->GetSupport())->PublishDeviceAction(event);
    // Drops the reference new gave the event once it has been published.
    event->Release();
  }

  // Declared before the viewer, so the dialog is built first and destroyed last.
  KRODialog dialog{"selection"};
  KROPtr<KRONavigation3DViewer> viewer = KROPtr<KRONavigation3DViewer>::Adopt(
      new KRONavigation3DViewer(&dialog, "viewer", 0, 200, 100, 0));
};

TEST_P(SelectionTrapTest, TheWindowTurnsSelectionDragsIntoTraps) {
  const TrapCase& c = GetParam();
  KROIndicator* indicator = viewer->GetIndicator();
  // Set before subscribing and before any gesture, so each case's drags are read in its own style.
  indicator->SetTrapStyle(c.trapStyle);
  KROPtr<TrapRecorder> recorder = KROPtr<TrapRecorder>::Adopt(new TrapRecorder);
  recorder->AddCallback(indicator->GetSelectionTrapManager(),
                        KROVizSelectionTrapManager::TRAP_COMPLETED(), &TrapRecorder::OnTrap, 0);
  for (const Gesture& gesture : c.gestures) Perform(gesture);
  if (c.controlPoints.empty()) {
    EXPECT_TRUE(recorder->traps.empty());
  } else {
    // Exactly one trap must complete, with exactly these points.
    EXPECT_EQ(recorder->traps, std::vector<std::vector<float>>{c.controlPoints});
  }
}

// DualModeIsARectangle keeps the press at 50,60 and the release at 10,20 but not the motion at
// 20,30; OtherButtonsDoNotSelect presses and releases button 2 while its move carries the default
// button.
INSTANTIATE_TEST_SUITE_P(
    Drags, SelectionTrapTest,
    testing::Values(
        TrapCase{
            "ClickIsOnePoint", 1, {{Gesture::Press, 10, 20}, {Gesture::Release, 10, 20}}, {10, 20}},
        TrapCase{"PointerBackWhereItWasPressedIsAClick",
                 2,
                 {{Gesture::Press, 10, 20}, {Gesture::Move, 10, 20}, {Gesture::Release, 10, 20}},
                 {10, 20}},
        TrapCase{"RectangleKeepsTwoCorners",
                 1,
                 {{Gesture::Press, 10, 20},
                  {Gesture::Move, 30, 25},
                  {Gesture::Move, 50, 60},
                  {Gesture::Release, 50, 60}},
                 {10, 20, 50, 60}},
        TrapCase{"DualModeIsARectangle",
                 4,
                 {{Gesture::Press, 50, 60}, {Gesture::Move, 20, 30}, {Gesture::Release, 10, 20}},
                 {50, 60, 10, 20}},
        TrapCase{"PolygonKeepsEveryPoint",
                 2,
                 {{Gesture::Press, 10, 20},
                  {Gesture::Move, 30, 20},
                  {Gesture::Move, 30, 40},
                  {Gesture::Release, 10, 40}},
                 {10, 20, 30, 20, 30, 40, 10, 40}},
        TrapCase{
            "OtherButtonsDoNotSelect",
            1,
            {{Gesture::Press, 10, 20, 2}, {Gesture::Move, 30, 20}, {Gesture::Release, 30, 20, 2}},
            {}},
        TrapCase{"ReleaseWithoutPressIsNothing", 1, {{Gesture::Release, 10, 20}}, {}}),
    host_test::CaseName());

TEST(Indicator, AnIndicatorLeavesTheViewerWhenDestroyed) {
  KRODialog dialog("indicator");
  KROPtr<KRONavigation3DViewer> viewer = KROPtr<KRONavigation3DViewer>::Adopt(
      new KRONavigation3DViewer(&dialog, "viewer", 0, 200, 100, 0));
  KROIndicator* own = viewer->GetIndicator();
  ASSERT_NE(own, nullptr);
  // A viewer starts with its own indicator, whose father is the viewer.
  EXPECT_EQ(own->GetFather(), viewer.Get());

  KROPtr<KRO3DIndicator> other = KROPtr<KRO3DIndicator>::Adopt(
      new KRO3DIndicator(viewer.Get(), "other", viewer->GetMain3DViewpoint()));
  // Placement 1 is refused with null and leaves the current indicator in place.
  EXPECT_EQ(viewer->SetIndicator(other.Get(), 1), nullptr) << "no other placement";
  EXPECT_EQ(viewer->GetIndicator(), own);
  // Placement 0 installs the new indicator and returns the one it replaced.
  EXPECT_EQ(viewer->SetIndicator(other.Get(), 0), own);
  EXPECT_EQ(viewer->GetIndicator(), other.Get());
  // Destroying the replacement puts the viewer's own indicator back.
  other.Reset();
  EXPECT_EQ(viewer->GetIndicator(), own);
}

// Takes the multi-selections that reach it and passes on the rest.
class SelectionAgent : public KROCommand {
 public:
  int taken = 0;

 protected:
  // Returning true stops the notification; false lets it climb to the next command.
  bool ReceiveNotification(KROCommand*, KRONotification* notification) override {
    if (!dynamic_cast<KROMultiSel*>(notification)) return false;
    ++taken;
    return true;
  }
};

TEST(Command, SentNotificationsClimbTheTreeUntilTaken) {
  KROPtr<SelectionAgent> agent = KROPtr<SelectionAgent>::Adopt(new SelectionAgent);
  // Each command is built with its parent, so sender's chain runs sender, middle, agent.
  KROPtr<KROCommand> middle = KROPtr<KROCommand>::Adopt(new KROCommand(agent.Get(), "middle"));
  KROPtr<KROCommand> sender = KROPtr<KROCommand>::Adopt(new KROCommand(middle.Get(), "sender"));
  auto* event = new KROMultiSelEvent;
  auto* selection = new KROMultiSel(event);
  // The test's reference to the event is dropped once the selection is made from it.
  event->Release();
  // An extra reference keeps the selection readable after Send; the count of 1 afterwards leaves
  // this one only.
  selection->AddRef();
  sender->Send(selection);
  EXPECT_EQ(agent->taken, 1);
  EXPECT_EQ(selection->GetRefCount(), 1u) << "the tree let its reference go";
  selection->Release();
  // A plain notification climbs past the agent untaken and is not counted.
  sender->Send(new KRONotification);
  EXPECT_EQ(agent->taken, 1);
}

}  // namespace
