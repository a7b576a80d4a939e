/*
 * Checks the viewer's single-image request against a scripted rendering node. The scripted
 * answer's bytes must come back in the caller's vector, while the width, height and extension
 * arguments keep their values. A refusal must leave the vector untouched and queue one error
 * event. A view that is missing or stopped must fail before any call reaches the node.
 */
#include <gtest/gtest.h>

#include <vector>

#include "StreamingViewerFixture.h"
#include "ViewerTestAccess.h"

namespace {

using Reply = TestSupport::ScriptedRenderingNode::Reply;

TEST_F(StreamingViewerTest, GetImageHandsBackTheServiceBytesAndLeavesItsArgumentsAlone) {
  VOZ::Parameters answer;
  const std::vector<std::uint8_t> picture{0x89, 'P', 'N', 'G', 0, 1, 2, 255};
  answer.WriteUint8Array("image", picture);
  node.Script("getImage", {.record = answer, .withCallId = false});
  std::uint32_t width = 640, height = 480;
  std::uint8_t extension = 2;
  std::vector<std::uint8_t> image;
  // Width, height and extension are passed by reference and checked below to be unchanged. The
  // quality 85 goes out with the request and is read back from the recorded call.
  ASSERT_EQ(viewer->GetImage(0, width, height, extension, 85, image), S_OK);
  EXPECT_EQ(image, picture);
  EXPECT_EQ(width, 640u);
  EXPECT_EQ(height, 480u);
  EXPECT_EQ(extension, 2);

  const auto calls = node.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].function, "getImage");
  EXPECT_EQ(calls[0].version, 1);
  // The request carries exactly these four keys in this order; the image bytes travel only in the
  // answer.
  EXPECT_EQ(calls[0].parameters.GetKeys(),
            (std::vector<std::string>{"width", "height", "quality", "extension"}));
  std::uint32_t quality = 0;
  EXPECT_EQ(calls[0].parameters.ReadUint32("quality", quality), S_OK);
  EXPECT_EQ(quality, 85u);
  EXPECT_EQ(Submitted(), 0u) << "outside the call accounting";
}

TEST_F(StreamingViewerTest, ARefusedImageLeavesTheVectorAndBecomesAnErrorEvent) {
  VOZ::Parameters refusal;
  refusal.WriteString("status", "InvalidArgument");
  node.Script("getImage", {.outcome = Reply::Outcome::Error, .record = refusal});
  std::uint32_t width = 0, height = 10;
  std::uint8_t extension = 1;
  std::vector<std::uint8_t> image{7, 7};
  // A refused request still returns S_OK. The failure surfaces only as an error event, and only
  // once queued events are dispatched.
  EXPECT_EQ(viewer->GetImage(0, width, height, extension, 90, image), S_OK);
  EXPECT_EQ(image, (std::vector<std::uint8_t>{7, 7}));
  access.DispatchQueuedEvents(0);
  const auto errors = events->Of<KROStreamingErrorEvent>(KRO3DStreamingViewer::STREAMING_ERROR());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->GetFailedAction(), KROStreamingErrorEvent::UpdateProbingEnvelopes);
}

TEST_F(StreamingViewerTest, GetImageNeedsAConnectedViewInTheTable) {
  std::uint32_t width = 64, height = 64;
  std::uint8_t extension = 1;
  std::vector<std::uint8_t> image;
  // View index 1 has no entry, and after StopNode(0) view 0 fails as well. The 50 ms wait below
  // confirms that neither attempt sent anything.
  EXPECT_EQ(viewer->GetImage(1, width, height, extension, 90, image), E_FAIL);
  access.StopNode(0);
  EXPECT_EQ(viewer->GetImage(0, width, height, extension, 90, image), E_FAIL);
  EXPECT_FALSE(node.WaitForCalls(1, std::chrono::milliseconds(50)));
}

}  // namespace
