/*
 * Checks that listeners run during frame and error dispatch can change the view table in the
 * middle of dispatch. One listener disconnects the view while a second frame is still queued;
 * another grows the table while two errors are queued.
 */
#include <gtest/gtest.h>

#include "KROStreamingFrameEvent.h"
#include "StreamingViewerFixture.h"

namespace {

class ListenerReentrancyTest : public StreamingViewerTest {
 protected:
  // Acts at the first frame or error event.
  KROPtr<OnceListener> Acting(std::function<void()> act) {
    return KROPtr<OnceListener>::Adopt(new OnceListener(
        viewer.get(),
        {KRO3DStreamingViewer::STREAMING_FRAME(), KRO3DStreamingViewer::STREAMING_ERROR()},
        std::move(act)));
  }
  void QueueFrame(const char* frameId) {
    PendingFrame frame;
    frame.frameId = frameId;
    // The frame queue is shared with presentation, so the push happens under the view's mutex.
    KROMutexLock lock(*access.View(0).mutex);
    access.View(0).frameQueue.push_back(std::move(frame));
  }
};

TEST_F(ListenerReentrancyTest, AFrameListenerMayDisconnectTheView) {
  SubscribeToFrames();
  auto listener = Acting([&] { viewer->DisconnectView(0); });
  QueueFrame("F1");
  QueueFrame("F2");
  access.OnSwap();
  // A null mutex shows the view was torn down inside OnSwap. The later publish and second swap
  // must cope with a view that no longer exists.
  EXPECT_EQ(access.View(0).mutex, nullptr);
  node.Publish("StreamingEvent", VOZ::Parameters{});  // nobody listens any more
  access.OnSwap();
}

TEST_F(ListenerReentrancyTest, AnErrorListenerMayGrowTheTable) {
  viewer->ActivateAutoDisconnect(false);
  auto listener = Acting([&] { access.GrowViews(64); });
  access.RegisterFailedAction(0, KROStreamingErrorEvent::Pick, VOZ::Parameters{});
  access.RegisterFailedAction(0, KROStreamingErrorEvent::Highlight, VOZ::Parameters{});
  QueueFrame("F1");
  access.OnSwap();
  EXPECT_EQ(access.Views().size(), 64u);
  // F1 must still be presented even though the table grew to 64 entries while dispatch was
  // running.
  EXPECT_EQ(viewer->GetDisplayedFrameIdentifier(0), KROUnicodeString("F1"));
}

}  // namespace
