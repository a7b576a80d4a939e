/*
 * Parameterised tests check that each scene command of KRO3DStreamingViewer sends exactly one call
 * to view 0's scripted node, with the expected function name, version 1 and parameters. The call
 * is counted by Submitted when sent and by Resolved once its answer's callId comes back. Further
 * tests check that commands fail without a connected view, and that an error reply becomes one
 * STREAMING_ERROR event after queued events are dispatched.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "InteractionSupport.h"
#include "StreamingViewerFixture.h"

namespace {

using Reply = TestSupport::ScriptedRenderingNode::Reply;
using RepPaths = KRO3DStreamingViewer::RepPaths;

// Copies each path into its own unique_ptr, because the viewer's commands take RepPaths as owned
// pointers.
RepPaths Paths(std::initializer_list<Vis::RepPath> paths) {
  RepPaths owned;
  for (const Vis::RepPath& path : paths) owned.push_back(std::make_unique<Vis::RepPath>(path));
  return owned;
}

// Decodes "repIds" back into plain values so whole vectors can be compared with ==.
std::vector<Vis::RepPath> ReadPaths(const VOZ::Parameters& request) {
  std::vector<std::unique_ptr<Vis::RepPath>> read;
  EXPECT_EQ(request.ReadObjectArray("repIds", RemoteObjectType::kRepPath, read), S_OK);
  std::vector<Vis::RepPath> paths;
  for (const auto& path : read) paths.push_back(*path);
  return paths;
}

// One row of the table: the test name, the command to send, the function name the node must
// receive, and a check on the received parameters.
struct CommandCase {
  const char* name;
  std::function<HRESULT(KRO3DStreamingViewer&)> send;
  const char* function;
  std::function<void(const VOZ::Parameters&)> check;
};

class SceneCommandTest : public StreamingViewerTest,
                         public testing::WithParamInterface<CommandCase> {};

// Submitted() is 1 as soon as send returns. Resolved() reaches 1 only after the node's answer
// arrives, hence the Eventually wait.
TEST_P(SceneCommandTest, SendsOneAccountedCallToTheViewsNode) {
  const CommandCase& c = GetParam();
  EXPECT_EQ(c.send(*viewer), S_OK);
  EXPECT_EQ(Submitted(), 1u);
  ASSERT_TRUE(node.WaitForCalls(1));
  const auto call = node.Calls().front();
  EXPECT_EQ(call.function, c.function);
  EXPECT_EQ(call.version, 1);
  c.check(call.parameters);
  EXPECT_TRUE(Eventually([&] { return Resolved() == 1; })) << "the answer's callId counts";
}

// kA has two rep names and the index 2; kB has one name and no index.
const Vis::RepPath kA = Path({"a", "b"}, {2});
const Vis::RepPath kB = Path({"c"});

// Each test instance is named after the case's name field, for example
// Commands/SceneCommandTest.Highlight/Highlight.
INSTANTIATE_TEST_SUITE_P(
    Commands, SceneCommandTest,
    testing::Values(
        CommandCase{"HighlightOfNothing",
                    [](KRO3DStreamingViewer& v) { return v.Highlight(0, {}); },
                    "streamingHighlight",
                    [](const VOZ::Parameters& r) {
                      EXPECT_TRUE(r.Has("repIds"));
                      EXPECT_TRUE(ReadPaths(r).empty());
                    }},
        CommandCase{"Highlight",
                    [](KRO3DStreamingViewer& v) {
                      return v.Highlight(0, Paths({kA, kB}));
                    },
                    "streamingHighlight",
                    [](const VOZ::Parameters& r) {
                      EXPECT_EQ(ReadPaths(r), (std::vector<Vis::RepPath>{kA, kB}));
                    }},
        CommandCase{"NullPathLeavesThePathsOut",
                    [](KRO3DStreamingViewer& v) {
                      // The null entry makes writing "repIds" fail, as the RemoteObjects tests
                      // show. The command is still sent and returns S_OK, only without the
                      // property.
                      RepPaths paths = Paths({kA});
                      paths.push_back(nullptr);
                      return v.Highlight(0, paths);
                    },
                    "streamingHighlight",
                    [](const VOZ::Parameters& r) { EXPECT_FALSE(r.Has("repIds")); }},
        CommandCase{"EmptyHighlight", [](KRO3DStreamingViewer& v) { return v.EmptyHighlight(0); },
                    "streamingEmptyHighlight",
                    [](const VOZ::Parameters& r) { EXPECT_EQ(r.GetCount(), 0u); }},
        CommandCase{"Hide",
                    [](KRO3DStreamingViewer& v) { return v.HideShow(0, Paths({kB}), false); },
                    "streamingHideShow",
                    [](const VOZ::Parameters& r) {
                      EXPECT_EQ(ReadPaths(r), std::vector<Vis::RepPath>{kB});
                      bool show = true;
                      EXPECT_EQ(r.ReadBool("show", show), S_OK);
                      EXPECT_FALSE(show);
                    }},
        CommandCase{"ProbingEnvelopes",
                    [](KRO3DStreamingViewer& v) {
                      return v.UpdateProbingEnvelopes(0, {"first", "second", "third"});
                    },
                    "streamingUpdateProbingEnvelopes",
                    [](const VOZ::Parameters& r) {
                      std::vector<std::string> texts;
                      EXPECT_EQ(r.ReadStringArray("texts", texts), S_OK);
                      EXPECT_EQ(texts, (std::vector<std::string>{"first", "second", "third"}));
                    }}),
    [](const auto& test) { return std::string(test.param.name); });

// The viewer has only view 0, so index 1 is refused. Once node 0 is stopped, view 0 refuses as
// well, and no call reaches the node within 50 ms.
TEST_F(StreamingViewerTest, SceneCommandsNeedAConnectedViewInTheTable) {
  EXPECT_EQ(viewer->EmptyHighlight(1), E_FAIL) << "one past the last view";
  EXPECT_EQ(viewer->HideShow(1, {}, true), E_FAIL);
  access.StopNode(0);
  EXPECT_EQ(viewer->UpdateProbingEnvelopes(0, {"text"}), E_FAIL);
  EXPECT_EQ(viewer->Highlight(0, {}), E_FAIL);
  EXPECT_FALSE(node.WaitForCalls(1, std::chrono::milliseconds(50)));
}

// The node answers streamingHideShow with an error record. The failure is queued on view 0 and
// only becomes an event when DispatchQueuedEvents runs on the test thread, carrying the action
// HideShow and the status text.
TEST_F(StreamingViewerTest, ARefusedCommandBecomesOneErrorEventOfItsAction) {
  VOZ::Parameters refusal;
  refusal.WriteString("status", "UnknownRep");
  node.Script("streamingHideShow", {.outcome = Reply::Outcome::Error, .record = refusal});
  ASSERT_EQ(viewer->HideShow(0, Paths({kA}), true), S_OK);
  ASSERT_TRUE(Eventually(
      [&] { return Locked(0, [](ViewParameters& v) { return !v.errorEventQueue.empty(); }); }));
  access.DispatchQueuedEvents(0);
  const auto errors = events->Of<KROStreamingErrorEvent>(KRO3DStreamingViewer::STREAMING_ERROR());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->GetFailedAction(), KROStreamingErrorEvent::HideShow);
  EXPECT_EQ(errors[0]->GetErrorStatus(), KROUnicodeString("UnknownRep"));
}

}  // namespace
