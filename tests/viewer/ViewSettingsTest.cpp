/*
 * Tests how a streaming viewer, connected through its connection parameters to a scripted
 * rendering node, passes view settings on to that node. It also checks how the viewer handles
 * refusals, stopped nodes, reconnection and a support without a window. The fixture scripts the
 * node to answer every camera change with a picture, exposes the window and then connects. Each
 * test counts the node's recorded calls by function name to tell what the viewer sent. A refused
 * update must roll back the local state and raise exactly one streaming error without a further
 * request.
 */
#include <gtest/gtest.h>

#include "StreamingViewerFixture.h"
#include "KROStreamingErrorEvent.h"

namespace {

using Reply = TestSupport::ScriptedRenderingNode::Reply;

// A viewer streaming from a scripted node through its connection parameters.
class ViewSettingsTest : public testing::Test {
 protected:
  static constexpr const char* kServer = "RenderServer";
  static constexpr const char* kSession = "session-A";

  // The script is installed before connecting so that camera calls made while connecting already
  // get a picture. The window is exposed first because a viewer on a window support starts
  // unexposed.
  void SetUp() override {
    // Every camera change is answered with a picture of the view's size.
    node.Script("streamingSetCamera", {.then = [this](std::uint64_t) {
                  VOZ::Parameters frame;
                  // 320 x 200 pixels at four bytes each gives 256000 bytes, all set to one
                  // repeated byte.
                  std::vector<unsigned char> pixels(320 * 200 * 4, 0x40);
                  frame.WriteBuffer("colorImgBuffer",
                                    Vorn::Binary::Copy(pixels.data(), pixels.size()));
                  node.Publish("StreamingEvent", frame);
                }});
    Window()->Expose();
    ASSERT_EQ(viewer->SetConnectionParameters(node.GetUrl(), Params(),
                                              KRO3DStreamingViewer::kNoAuthentification),
              S_OK);
  }
  KRO3DStreamingViewer::NodeParams Params() {
    return {kSession, kServer, Vis::kViewSizedRawSession};
  }
  KROGraphicWindow* Window() const { return static_cast<KROGraphicWindow*>(viewer->GetSupport()); }
  // Adds each comparison's bool, so it counts every recorded call to `function` since the node was
  // made, including the calls SetUp's connection made.
  std::size_t CountCalls(const std::string& function) {
    std::size_t count = 0;
    for (const auto& call : node.Calls()) count += call.function == function;
    return count;
  }

  // Members are built in declaration order, and access and events both take *viewer, so they must
  // stay after viewer.
  TestSupport::ScriptedRenderingNode node{kServer, kSession};
  ViewerHolder viewer = MakeViewer();
  KRO3DStreamingViewerTestAccess access{*viewer};
  KROPtr<EventRecorder> events = KROPtr<EventRecorder>::Adopt(new EventRecorder(*viewer));
};

TEST_F(ViewSettingsTest, ARefusedEnvironmentIsRolledBackWithoutBeingSentAgain) {
  KROVizViewer* vizViewer = viewer->GetVizViewer();
  auto accepted = KROPtr<KROVisInfiniteEnvironment>::Adopt(new KROVisInfiniteEnvironment("Studio"));
  vizViewer->SetInfiniteEnvironment(accepted.Get());
  EXPECT_EQ(CountCalls("streamingUpdateViewer"), 2u) << "once at connection, once for Studio";
  // The last recorded call is the Studio update, so the environment name it sent is found under
  // "ambiance".
  const auto lastRequest = node.Calls().back().parameters;
  std::string ambiance;
  EXPECT_EQ(lastRequest.ReadString("ambiance", ambiance), S_OK);
  EXPECT_EQ(ambiance, "Studio");

  VOZ::Parameters refusal;
  refusal.WriteString("status", "Unsupported");
  // From here on, every streamingUpdateViewer call is answered with an error whose record carries
  // status "Unsupported".
  node.Script("streamingUpdateViewer", {.outcome = Reply::Outcome::Error, .record = refusal});
  auto refused = KROPtr<KROVisInfiniteEnvironment>::Adopt(new KROVisInfiniteEnvironment("Night"));
  vizViewer->SetInfiniteEnvironment(refused.Get());
  // Night was sent once and refused, and the environment is back to Studio. The count of three
  // shows that restoring Studio sent nothing further.
  EXPECT_EQ(vizViewer->GetInfiniteEnvironmentRootName(), "Studio");
  EXPECT_EQ(CountCalls("streamingUpdateViewer"), 3u) << "the roll-back is not sent again";
  auto errors = events->Of<KROStreamingErrorEvent>(KRO3DStreamingViewer::STREAMING_ERROR());
  // The error must already be in the recorder when SetInfiniteEnvironment returns, with no
  // waiting.
  ASSERT_EQ(errors.size(), 1u) << "dispatched at once";
  EXPECT_EQ(errors[0]->GetFailedAction(), KROStreamingErrorEvent::UpdateViewer);
}

TEST_F(ViewSettingsTest, ViewModeAndResizeReachTheService) {
  viewer->GetVizViewer()->SetViewMode(4);
  std::int32_t viewMode = 0;
  // Read from the very last call, so SetViewMode must have sent its request before returning.
  EXPECT_EQ(node.Calls().back().parameters.ReadInt32("viewmode", viewMode), S_OK);
  EXPECT_EQ(viewMode, 4);

  const std::size_t before = CountCalls("streamingSetCamera");
  // The sent size drops the fractions: 640.9 gives 640, not 641, and 480.2 gives 480.
  Window()->Resize(640.9f, 480.2f);
  // The camera call that follows a resize arrives asynchronously, so the test polls until exactly
  // one more has been recorded.
  ASSERT_TRUE(Eventually([&] { return CountCalls("streamingSetCamera") == before + 1; }));
  std::uint32_t width = 0, height = 0;
  // Walks every camera call, so width and height end up holding the last one's values.
  for (const auto& call : node.Calls()) {
    if (call.function != "streamingSetCamera") continue;
    call.parameters.ReadUint32("width", width);
    call.parameters.ReadUint32("height", height);
  }
  EXPECT_EQ(width, 640u);
  EXPECT_EQ(height, 480u);
}

TEST_F(ViewSettingsTest, AViewWhoseNodeWasStoppedIsLeftOutOfEverySend) {
  // Stopping view 0's node clears its client node. After that, neither a viewpoint change nor a
  // view mode change may add a call, and a reframe is refused with E_INVALID_STATE.
  access.StopNode(0);
  const std::size_t calls = node.Calls().size();
  viewer->GetMain3DViewpoint()->SetOrigin({9, 9, 9});
  viewer->GetVizViewer()->SetViewMode(2);
  EXPECT_EQ(access.SendReframe(0), E_INVALID_STATE);
  EXPECT_EQ(node.Calls().size(), calls);
}

TEST_F(ViewSettingsTest, SettingConnectionParametersAgainStartsAfresh) {
  // One StreamingEvent subscription exists, made by SetUp's connection.
  ASSERT_EQ(node.GetNodeServer().GetSubscriberCount("StreamingEvent"), 1u);
  ASSERT_EQ(viewer->SetConnectionParameters(node.GetUrl(), Params(),
                                            KRO3DStreamingViewer::kNoAuthentification),
            S_OK);
  EXPECT_TRUE(Eventually([&] {
    return node.GetNodeServer().GetSubscriberCount("StreamingEvent") == 1u;
  })) << "the first connection's subscription is gone, the second's is there";
  // Reconnecting leaves one view in the table, not a second entry beside the first.
  EXPECT_EQ(access.Views().size(), 1u);
}

// With no window, connecting is refused with E_UNEXPECTED, yet WaitPendingDraw(0, false) still
// returns S_OK.
TEST(ViewSettingsOnPlainSupport, ConnectionParametersNeedAWindow) {
  ViewerHolder viewer = MakeViewer(KRONavigation3DViewer::kPlainSupport);
  EXPECT_EQ(viewer->SetConnectionParameters("wss://render-krostream.localhost/hypervisor",
                                            {"s", "server", Vis::kJpegSession},
                                            KRO3DStreamingViewer::kNoAuthentification),
            E_UNEXPECTED);
  EXPECT_EQ(viewer->WaitPendingDraw(0, false), S_OK) << "the context stays; nothing to wait for";
}

}  // namespace
