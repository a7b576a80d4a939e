/*
 * Checks ProxyRepRegistry's bridge from a host selection to a streaming session. BuildPickPath
 * turns a Vis::RepPath of ids registered under kSession into a pick path of reps, from the
 * viewpoint's root down. SendPickToHost delivers point picks to a manipulator found on that path
 * and area picks to an indicator. The fixture creates one registered proxy per id and builds the
 * scene drawn below. PickPathTest runs BuildPickPath over a table of paths. SendPickToHostTest
 * adds a navigation viewer and a recording manipulator to watch the steps a pick produces.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "InteractionSupport.h"
#include "KRO2DBagRep.h"
#include "KRO3DIndicator.h"
#include "KROCleaner.h"
#include "KRONavigation3DViewer.h"
#include "KROStreamingPickEvent.h"
#include "KRO3DStreamingProxyRep.h"
#include "proxy/ProxyRepRegistry.h"

namespace {

constexpr const char* kSession = "bridge-session";

// The host's scene for session kSession, under the viewpoint's root:
//   root ─ group ─ a ─ deep        b, c (registered, outside the scene)
//        └ p2 ─┐                    orphan (registered, no parent)
//   p1 ────────┴ multi              overlay (2D) ─ flat
class HostSelectionBridgeTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each id gets a proxy created for kSession; the fixture adopts it, and creation must not
    // fail.
    for (const char* id : {"a", "b", "c", "deep", "multi", "flat", "orphan"}) {
      proxies[id] =
          KROPtr<KRO3DStreamingProxyRep>::Adopt(KRO3DStreamingProxyRep::CreateRep(kSession, id));
      ASSERT_TRUE(proxies[id]);
    }
    // Only group and p2 hang under the root. b, c and orphan stay outside the scene, multi has the
    // two parents p1 and p2 of which only p2 is in the scene, and flat sits under the 2D overlay.
    KRO3DBagRep* root = viewpoint->GetRootRep();
    root->AddChild(group.Get());
    root->AddChild(p2.Get());
    group->AddChild(Rep("a"));
    proxies["a"]->AddChild(Rep("deep"));
    p1->AddChild(Rep("multi"));
    p2->AddChild(Rep("multi"));
    overlay->AddChild(Rep("flat"));
  }

  KRO3DStreamingProxyRep* Rep(const char* id) { return proxies.at(id).Get(); }

  // When manipulator is given, Build also reports the manipulator it found.
  bool Build(const Vis::RepPath& path, KROPickPath& pickPath,
             KROManipulator** manipulator = nullptr) {
    return ProxyRepRegistry::Instance().BuildPickPath(kSession, path, *viewpoint, pickPath,
                                                      manipulator);
  }

  std::vector<KRORep*> Reps(const KROPickPath& path) {
    std::vector<KRORep*> reps;
    for (const auto& rep : path.GetReps()) reps.push_back(rep.Get());
    return reps;
  }

  KROPtr<KRO3DViewpoint> viewpoint = KROPtr<KRO3DViewpoint>::Adopt(new KRO3DViewpoint);
  KROPtr<KRO3DBagRep> group = KROPtr<KRO3DBagRep>::Adopt(new KRO3DBagRep);
  KROPtr<KRO3DBagRep> p1 = KROPtr<KRO3DBagRep>::Adopt(new KRO3DBagRep);
  KROPtr<KRO3DBagRep> p2 = KROPtr<KRO3DBagRep>::Adopt(new KRO3DBagRep);
  KROPtr<KRO2DBagRep> overlay = KROPtr<KRO2DBagRep>::Adopt(new KRO2DBagRep);
  std::map<std::string, KROPtr<KRO3DStreamingProxyRep>> proxies;
};

// built is the expected return of Build; reps and the sub-element indices are compared only when
// it is true.
struct PathCase {
  const char* name;
  Vis::RepPath path;
  bool built;
  // Names of the reps of the pick path, from the top.
  std::vector<std::string> reps;
};

class PickPathTest : public HostSelectionBridgeTest,
                     public testing::WithParamInterface<PathCase> {};

TEST_P(PickPathTest, ClimbsFromTheFirstRegisteredRepToTheRoot) {
  const PathCase& c = GetParam();
  const std::map<std::string, KRORep*> named{{"group", group.Get()}, {"p2", p2.Get()}};
  KROPickPath pickPath(viewpoint.Get());
  ASSERT_EQ(Build(c.path, pickPath), c.built);
  if (!c.built) return;
  std::vector<KRORep*> expected;
  for (const std::string& name : c.reps) {
    // group and p2 are fixture members; every other name is a registered proxy.
    expected.push_back(named.contains(name) ? named.at(name) : Rep(name.c_str()));
  }
  EXPECT_EQ(Reps(pickPath), expected);
  EXPECT_EQ(pickPath.GetSubElementIndices(),
            std::vector<int>(c.path.subElementIndices.begin(), c.path.subElementIndices.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PickPathTest,
    testing::Values(
        PathCase{"AGapAfterTheFirstRepEndsTheScan",
                 Path({"u", "a", "b", "v", "c"}),
                 true,
                 {"group", "a", "b"}},
        PathCase{"SubElementsFollowTheReps", Path({"a"}, {3, -1}), true, {"group", "a"}},
        PathCase{"UnderTwoParentsTheRootsChildLeads", Path({"multi"}), true, {"p2", "multi"}},
        PathCase{"NothingRegistered", Path({"u", "v"}), false, {}},
        PathCase{"AParentOutsideThe3DSceneBreaksTheChain", Path({"flat"}), false, {}},
        PathCase{"ARepWithoutParent", Path({"orphan"}), false, {}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(HostSelectionBridgeTest, TheResultRootProxyEndsEveryPathOfItsSession) {
  // A proxy with id root registered in the session is appended to every pick path of that session:
  // group, a, b, then root.
  const auto resultRoot =
      KROPtr<KRO3DStreamingProxyRep>::Adopt(KRO3DStreamingProxyRep::CreateRep(kSession, "root"));
  KROPickPath pickPath(viewpoint.Get());
  ASSERT_TRUE(Build(Path({"a", "b"}), pickPath));
  EXPECT_EQ(Reps(pickPath),
            (std::vector<KRORep*>{group.Get(), Rep("a"), Rep("b"), resultRoot.Get()}));
}

TEST_F(HostSelectionBridgeTest, TheDeepestManipulatorHandlesThePick) {
  const auto top = KROPtr<RecordingManipulator>::Adopt(new RecordingManipulator);
  const auto deepest = KROPtr<RecordingManipulator>::Adopt(new RecordingManipulator);
  KROManipulator* found = nullptr;
  KROPickPath withoutAny(viewpoint.Get());
  // Asking for a manipulator when none is on the path makes Build fail and leaves found null.
  EXPECT_FALSE(Build(Path({"deep"}), withoutAny, &found));
  EXPECT_EQ(found, nullptr);

  group->SetManipulator(top.Get());
  Rep("deep")->SetManipulator(deepest.Get());
  KROPickPath throughDeep(viewpoint.Get());
  // The path through deep reaches both manipulators, and deep's own one wins. The path to a only
  // reaches group, so group's manipulator is reported.
  ASSERT_TRUE(Build(Path({"deep"}), throughDeep, &found));
  EXPECT_EQ(found, deepest.Get());
  KROPickPath throughA(viewpoint.Get());
  ASSERT_TRUE(Build(Path({"a"}), throughA, &found));
  EXPECT_EQ(found, top.Get());
}

// A pick event of the view of kSession, as pick answers build them.
KROPtr<KROStreamingPickEvent> PointPick(const Vis::RepPath& path, bool keepPrevious) {
  // View 0 is picked with intersection point (1, 2, 3).
  return KROPtr<KROStreamingPickEvent>::Adopt(
      new KROStreamingPickEvent(kSession, 0, path, {1, 2, 3}, {}, keepPrevious));
}

KROPtr<KROStreamingPickEvent> AreaPick(const std::vector<Vis::RepPath>& paths) {
  std::vector<std::unique_ptr<Vis::RepPath>> owned;
  // Each path is copied into its own unique_ptr, which is the form the area constructor takes.
  for (const Vis::RepPath& path : paths) owned.push_back(std::make_unique<Vis::RepPath>(path));
  return KROPtr<KROStreamingPickEvent>::Adopt(new KROStreamingPickEvent(kSession, 0, owned, false));
}

class SendPickToHostTest : public HostSelectionBridgeTest {
 protected:
  bool Send(const KROStreamingPickEvent& event, KROIndicator* indicator = nullptr) {
    return ProxyRepRegistry::Instance().SendPickToHost(kSession, *viewer, *viewpoint, event,
                                                       indicator);
  }

  // The dialog is declared before the viewer, so it is built first and exists when the viewer is
  // given its address.
  KRODialog dialog{"bridge"};
  KROPtr<KRONavigation3DViewer> viewer = KROPtr<KRONavigation3DViewer>::Adopt(
      new KRONavigation3DViewer(&dialog, "viewer", 0, 100, 100, 0));
  KROPtr<RecordingManipulator> manipulator =
      KROPtr<RecordingManipulator>::Adopt(new RecordingManipulator);
};

TEST_F(SendPickToHostTest, APointPickIsAWholeManipulationOfThePickedRep) {
  Rep("a")->SetManipulator(manipulator.Get());
  // Both values of keepPrevious must produce the same five steps in the same order. Only the
  // modifier state differs, 4 with keepPrevious and 0 without.
  for (const bool keepPrevious : {false, true}) {
    manipulator->steps.clear();
    ASSERT_TRUE(Send(*PointPick(Path({"a"}, {7}), keepPrevious)));
    ASSERT_EQ(manipulator->StepNames(),
              (std::vector<std::string>{"Preactivate", "Activate", "BeginManipulate", "Manipulate",
                                        "EndManipulate"}));
    for (const RecordingManipulator::Step& step : manipulator->steps) {
      EXPECT_EQ(step.modifierState, keepPrevious ? 4 : 0);
      EXPECT_EQ(step.reps, (std::vector<KRORep*>{group.Get(), Rep("a")}));
      EXPECT_EQ(step.subElements, std::vector<int>{7});
      EXPECT_EQ(step.intersection, (KROMathPoint{1, 2, 3}));
      EXPECT_TRUE(step.hasVizViewer);
      EXPECT_TRUE(step.fromMouse);
    }
  }
}

TEST_F(SendPickToHostTest, APointPickReachesNoManipulatorWhenItCannotBeResolved) {
  // The first pick fails because no rep on its path has a manipulator, the second because u is not
  // registered; the manipulator sees no step.
  EXPECT_FALSE(Send(*PointPick(Path({"a"}), false))) << "no rep on the way has a manipulator";
  Rep("a")->SetManipulator(manipulator.Get());
  EXPECT_FALSE(Send(*PointPick(Path({"u"}), false))) << "nothing registered";
  EXPECT_TRUE(manipulator->steps.empty());
}

TEST_F(SendPickToHostTest, AnAreaPickSendsTheResolvablePathsFromTheIndicator) {
  const auto agent = KROPtr<SelectionAgent>::Adopt(new SelectionAgent);
  const auto indicator =
      KROPtr<KRO3DIndicator>::Adopt(new KRO3DIndicator(agent.Get(), "indicator", viewpoint.Get()));
  // orphan cannot be resolved and is left out; a and multi resolve. Without an indicator, Send
  // still returns true but nothing is selected.
  const auto event = AreaPick({Path({"a"}), Path({"orphan"}), Path({"multi"})});
  EXPECT_TRUE(Send(*event));
  EXPECT_TRUE(agent->selections.empty()) << "without an indicator nothing is sent";
  EXPECT_TRUE(Send(*event, indicator.Get()));
  ASSERT_EQ(agent->selections.size(), 1u);
  EXPECT_EQ(agent->selections[0],
            (std::vector<std::vector<KRORep*>>{{group.Get(), Rep("a")}, {p2.Get(), Rep("multi")}}));

  // A pick in which nothing resolves still sends one selection, an empty one.
  EXPECT_TRUE(Send(*AreaPick({Path({"u"})}), indicator.Get()));
  ASSERT_EQ(agent->selections.size(), 2u) << "sent even when nothing resolves";
  EXPECT_TRUE(agent->selections[1].empty());
  KROCleaner::EndTransaction();
}

}  // namespace
