/*
 * Tests how view 0 presents its queued frames. SetUp installs a SelfSizedFrameConverter on view 0,
 * Queue pushes PendingFrame records into the view's frameQueue, and access.OnSwap() runs one
 * presentation step. Each test then checks what that step left behind: the texture, the background
 * rep and its material, displayedCallId, the viewpoint, and the STREAMING_FRAME events that were
 * raised. The last test runs end to end: a record published by the scripted node reaches the
 * window's framebuffer through the event loop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "KROEventLoop.h"
#include "KROGraphicMaterial.h"
#include "KROVisPerspectiveCamera.h"
#include "StreamingViewerFixture.h"
#include "KROStreamingFrameEvent.h"

namespace {

class PresentationTest : public StreamingViewerTest {
 protected:
  void SetUp() override {
    StreamingViewerTest::SetUp();
    // The converter is replaced right after the base SetUp and before any test queues a frame, so
    // every OnSwap here converts with it.
    access.View(0).frameConverter = std::make_unique<SelfSizedFrameConverter>();
  }
  // Pushes under view 0's own mutex, the same lock the receiving handlers use, so the queue is
  // never touched unlocked. The default frame id "0" and call id 0 serve tests that ignore both.
  void Queue(Vorn::Binary data, const std::string& frameId = "0", std::uint64_t callId = 0) {
    PendingFrame frame;
    frame.data = std::move(data);
    frame.frameId = frameId;
    frame.latestResolvedCallId = callId;
    KROMutexLock lock(*access.View(0).mutex);
    access.View(0).frameQueue.push_back(std::move(frame));
  }
  ViewParameters& View() { return access.View(0); }
  std::size_t FrameEvents() {
    return events->Of<KROStreamingFrameEvent>(KRO3DStreamingViewer::STREAMING_FRAME()).size();
  }
};

// The queue is empty, so once the exposure's draw has run, a swap asks for no further draw and
// binds no texture.
TEST_F(PresentationTest, NothingQueuedRequestsNoDraw) {
  KROEventLoop::Get().ProcessPending();  // the exposure's draw
  access.OnSwap();
  EXPECT_FALSE(Window()->GetDrawRequestFlag());
  EXPECT_FALSE(View().texture);
}

// Each swap presents one frame. The first swap shows the frame with call id 3 and raises the only
// event for identifier "A". The second swap shows the frame with call id 2, but displayedCallId
// stays at max(3, 2) = 3, and no second event is raised because the identifier did not change.
TEST_F(PresentationTest, FramesOfOneIdentifierRaiseOneEventAndShowOneFramePerDraw) {
  Queue(SolidFrame(320, 200, 0xFF0000FF), "A", 3);
  Queue(SolidFrame(320, 200, 0xFF00FF00), "A", 2);
  access.OnSwap();
  EXPECT_EQ(FrameEvents(), 1u);
  EXPECT_EQ(View().frameQueue.size(), 1u);
  EXPECT_EQ(View().displayedCallId, 3u);
  access.OnSwap();
  EXPECT_EQ(FrameEvents(), 1u);
  EXPECT_TRUE(View().frameQueue.empty());
  EXPECT_EQ(View().displayedCallId, 3u) << "an older call identifier never lowers it";
  auto shown = events->Of<KROStreamingFrameEvent>(KRO3DStreamingViewer::STREAMING_FRAME());
  EXPECT_EQ(shown[0]->GetFrameID(), KROUnicodeString("A"));
  EXPECT_EQ(shown[0]->GetSessionID(), KROUnicodeString(kSession));
}

// 320x200 matches the view, so the first frame creates the texture and the background rep and
// binds the texture to the material's "sourceMap". The second frame of equal size updates that
// texture in place (update count 1). The 64x48 frame needs a new texture, which is rebound to the
// same material.
TEST_F(PresentationTest, SameSizeImagesUpdateTheTextureInPlaceAnotherSizeRebindsANewOne) {
  Queue(SolidFrame(320, 200, 1));
  access.OnSwap();
  ASSERT_TRUE(View().texture);
  ASSERT_TRUE(View().backgroundRep) << "a view-sized image creates the missing background";
  IVisTexture* first = View().texture.Get();
  KROGraphicMaterial* material = View().backgroundRep->GetGraphicMaterial();
  const int sourceMap = material->getParameter("sourceMap");
  EXPECT_EQ(material->GetParameterTexture(sourceMap).Get(), first);

  Queue(SolidFrame(320, 200, 2));
  access.OnSwap();
  EXPECT_EQ(View().texture.Get(), first);
  EXPECT_EQ(first->GetUpdateCount(), 1u);

  Queue(SolidFrame(64, 48, 3));
  access.OnSwap();
  EXPECT_NE(View().texture.Get(), first);
  EXPECT_EQ(material->GetParameterTexture(sourceMap).Get(), View().texture.Get());
}

// A 799.7 x 600.2 window yields a view size of 799 x 600 after truncation, so the 799x600 frame
// counts as view-sized and creates the background rep.
TEST_F(PresentationTest, AViewportWithoutWidthTakesTheWindowSizeTruncated) {
  Window()->Resize(799.7f, 600.2f);
  Queue(SolidFrame(799, 600, 1));
  access.OnSwap();
  EXPECT_TRUE(View().backgroundRep) << "the image has the view's size";
  std::uint32_t width = 0, height = 0;
  access.ViewSize(0, width, height);
  EXPECT_EQ(width, 799u);
  EXPECT_EQ(height, 600u);
}

// The frame carries only a camera and no image data. The viewpoint still moves to origin (0,0,42),
// and no texture is created.
TEST_F(PresentationTest, AForcedCameraMovesTheViewpointEvenWithoutImage) {
  PendingFrame frame;
  frame.forcedCamera = KROPtr<KROVisCamera>::Adopt(
      KROVisPerspectiveCamera::Create({0, 0, 42}, {0, 0, -1}, {0, 1, 0}));
  {
    KROMutexLock lock(*View().mutex);
    View().frameQueue.push_back(std::move(frame));
  }
  access.OnSwap();
  EXPECT_EQ(View().viewpoint->GetOrigin(), (KROMathPoint{0, 0, 42}));
  EXPECT_FALSE(View().texture);
}

TEST_F(PresentationTest, APendingFocusDistanceIsAppliedOnlyWhenPositive) {
  const float before = View().viewpoint->GetFocusDistance();
  for (float ignored : {0.0f, -1.0f, NAN}) {
    View().pendingFocusDistance.store(ignored);
    access.OnSwap();
    EXPECT_EQ(View().viewpoint->GetFocusDistance(), before);
  }
  View().pendingFocusDistance.store(12.5f);
  access.OnSwap();
  EXPECT_EQ(View().viewpoint->GetFocusDistance(), 12.5f);
  EXPECT_EQ(View().pendingFocusDistance.load(), -1.0f);
}

// From the service to the screen: a published frame is drawn into the window.
TEST_F(PresentationTest, APublishedFrameEndsUpInTheWindowAndItsScreenshot) {
  SubscribeToFrames();
  // From here on the event loop's draws run the presentation step, so no OnSwap is called by hand
  // in this test.
  access.HookPresentationToDraws();
  VOZ::Parameters record;
  record.WriteBuffer("colorImgBuffer", SolidFrame(320, 200, 0xFF3366CC));
  node.Publish("StreamingEvent", record);
  // Waits up to 10 s for the published frame to become view 0's texture.
  ASSERT_TRUE(
      KROEventLoop::Get().RunUntil([&] { return bool(View().texture); }, std::chrono::seconds(10)));
  // Then waits for pending draw requests to drain, so the framebuffer holds the presented frame.
  // Its result is not asserted; the pixel check below decides the test.
  KROEventLoop::Get().RunUntil([&] { return !Window()->GetDrawRequestFlag(); },
                               std::chrono::seconds(10));
  std::uint32_t pixel = 0;
  // Reads the pixel at row 100, column 160 of a 320-wide image with 4 bytes per pixel: byte offset
  // (100 * 320 + 160) * 4 = 128640.
  std::memcpy(&pixel, Window()->GetFramebuffer().data() + (100 * 320 + 160) * 4, 4);
  EXPECT_EQ(pixel, 0xFF3366CCu);

  // The screenshot goes to the test temp directory and is deleted afterwards whatever the outcome.
  const std::string path = testing::TempDir() + "krostream-presentation.png";
  EXPECT_EQ(Window()->SaveScreenshot(path.c_str()), S_OK);
  std::remove(path.c_str());
}

}  // namespace
