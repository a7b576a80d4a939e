/*
 * Checks how view 0 of the streaming viewer takes in frame records: how the queue is trimmed and
 * counted, which frames are kept past the trim, what happens to a dropped frame's forced camera,
 * what defaults missing keys get, and when an inactive view shows its frames. SetUp replaces the
 * camera reader so every forced camera read from a record is a WatchedCamera, counted in
 * s_LiveCameras. TearDown registers the usual serializers again. Frame builds the records, Queue
 * reads view 0's pending frames, and Display sets the frame id the view takes as currently shown,
 * which decides whether old frames may be dropped.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "KROVisPerspectiveCamera.h"
#include "StreamingViewerFixture.h"
#include "Vis/UID.h"
#include "camera/RemoteObjectSerializers.h"
#include "camera/RemoteObjectTypes.h"

namespace {

// Cameras the service forces on frames, counted while alive.
std::atomic<int> s_LiveCameras{0};

// Counts its instances in s_LiveCameras, so a test can see whether a forced camera was released.
class WatchedCamera : public KROVisPerspectiveCamera {
 public:
  WatchedCamera() : KROVisPerspectiveCamera({0, 0, 5}, {0, 0, -1}, {0, 1, 0}) { ++s_LiveCameras; }

 protected:
  ~WatchedCamera() override { --s_LiveCameras; }
};

class FrameReceptionTest : public StreamingViewerTest {
 protected:
  void SetUp() override {
    StreamingViewerTest::SetUp();
    // Frames are read back as watched cameras, whatever the record says.
    VOZ::RegisterObjectSerializer(
        RemoteObjectType::kCamera, typeid(KROVisCamera),
        [](VOZ::Parameters&, const void*) { return S_OK; },
        [](const VOZ::Parameters&) -> void* {
          // The pointer is converted to KROVisCamera* before it becomes void*, so a reader that
          // casts it back to KROVisCamera*, the registered type, gets the base subobject's
          // address.
          return static_cast<KROVisCamera*>(new WatchedCamera);
        });
  }
  void TearDown() override {
    // Registering the usual serializers again undoes the SetUp override for later tests; the count
    // is zeroed so a camera still alive here does not carry into the next test.
    RegisterRemoteObjectSerializers();
    s_LiveCameras = 0;
  }

  // Every record carries the 3 bytes "pix". An empty frameId writes no key, so the view's default
  // id applies. withCamera writes an empty forcedCamera object, which the overridden reader turns
  // into one WatchedCamera.
  VOZ::Parameters Frame(const std::string& frameId = "", bool withCamera = false) {
    VOZ::Parameters record;
    record.WriteBuffer("colorImgBuffer", Vorn::Binary::Copy("pix", 3));
    if (!frameId.empty()) record.WriteString("animationFrameId", frameId);
    if (withCamera) record.WriteObjectPrivate("forcedCamera", RemoteObjectType::kCamera, {});
    return record;
  }
  std::deque<PendingFrame>& Queue() { return access.View(0).frameQueue; }
  void Display(const std::string& frameId) { access.View(0).displayedFrameId = frameId; }
  const std::string kDefault = Vis::UID::defaultFrameId.ToString();
};

TEST_F(FrameReceptionTest, SteadyStreamingKeepsTheNewestFiveFrames) {
  Display(kDefault);
  // Calls 1 to 6 make six frames. The queue holds five, so call 1 is dropped and the front is call
  // 2; the counters show 6 received and 1 dropped.
  for (std::uint64_t call = 1; call <= 6; ++call) {
    VOZ::Parameters record = Frame();
    record.WriteUint64("latestResolvedCallId", call);
    EXPECT_EQ(access.OnReceiveStream(0, record), S_OK);
  }
  ASSERT_EQ(Queue().size(), 5u);
  EXPECT_EQ(Queue().front().latestResolvedCallId, 2u) << "the oldest frame was dropped";
  EXPECT_EQ(access.View(0).framesReceived, 6u);
  EXPECT_EQ(access.View(0).framesDropped, 1u);
  // No frame id was written, so the newest frame has the default id.
  EXPECT_EQ(Queue().back().frameId, KROUnicodeString(kDefault));
  EXPECT_EQ(Queue().back().data.GetSize(), 3u);

  // What the host reads of it: the bytes of every frame received, dropped ones too.
  KRO3DStreamingViewer::StreamingCounters counters;
  ASSERT_EQ(viewer->GetStreamingCounters(0, counters), S_OK);
  EXPECT_EQ(counters.framesReceived, 6u);
  EXPECT_EQ(counters.framesDropped, 1u);
  // Six frames of 3 bytes each give 18, the dropped frame included. The same call for view 1 gives
  // E_INVALID_STATE.
  EXPECT_EQ(counters.bytesReceived, 18u);
  EXPECT_EQ(viewer->GetStreamingCounters(1, counters), E_INVALID_STATE);
}

TEST_F(FrameReceptionTest, AnimationFramesAndFramesBeforeTheFirstShownAreNeverDropped) {
  Display(kDefault);
  // F1 is queued first, then five frames with the default id, six in all. Because the oldest is an
  // animation frame, nothing is trimmed and F1 stays at the front.
  access.OnReceiveStream(0, Frame("F1"));
  for (int i = 0; i < 5; ++i) access.OnReceiveStream(0, Frame());
  EXPECT_EQ(Queue().size(), 6u) << "the oldest frame is an animation frame";
  EXPECT_EQ(Queue().front().frameId, KROUnicodeString("F1"));

  Queue().clear();
  // With an empty displayed id, eight frames stay queued and none is counted as dropped.
  Display("");  // nothing shown yet
  for (int i = 0; i < 8; ++i) access.OnReceiveStream(0, Frame());
  EXPECT_EQ(Queue().size(), 8u);
  EXPECT_EQ(access.View(0).framesDropped, 0u);
}

TEST_F(FrameReceptionTest, ADroppedFrameReleasesItsForcedCamera) {
  Display(kDefault);
  // The first frame carries a forced camera, so one WatchedCamera is alive. Five more frames make
  // six, the oldest is dropped, and the count falling to 0 shows that the drop released its
  // camera.
  access.OnReceiveStream(0, Frame("", true));
  EXPECT_EQ(s_LiveCameras, 1);
  for (int i = 0; i < 5; ++i) access.OnReceiveStream(0, Frame());
  EXPECT_EQ(access.View(0).framesDropped, 1u);
  EXPECT_EQ(s_LiveCameras, 0);
}

TEST_F(FrameReceptionTest, MissingKeysTakeTheirDefaults) {
  // An empty record still queues one frame: default id, no data, no forced camera, call id 0. It
  // also sets the window's draw request flag.
  access.OnReceiveStream(0, VOZ::Parameters{});
  ASSERT_EQ(Queue().size(), 1u);
  EXPECT_EQ(Queue().front().frameId, KROUnicodeString(kDefault));
  EXPECT_EQ(Queue().front().data.GetSize(), 0u);
  EXPECT_FALSE(Queue().front().forcedCamera);
  EXPECT_EQ(Queue().front().latestResolvedCallId, 0u);
  EXPECT_TRUE(Window()->GetDrawRequestFlag()) << "a queued frame asks for a draw";
}

TEST_F(FrameReceptionTest, FramesOfAnInactiveViewWaitForItsActivation) {
  // While the view is inactive, a swap leaves frame A queued. After activation, the next swap
  // takes it, and view 0 reports A as displayed while view 1 reports an empty id.
  access.View(0).active = false;
  access.OnReceiveStream(0, Frame("A"));
  access.OnSwap();
  EXPECT_EQ(Queue().size(), 1u);
  access.View(0).active = true;
  access.OnSwap();
  EXPECT_TRUE(Queue().empty());
  EXPECT_EQ(viewer->GetDisplayedFrameIdentifier(0), KROUnicodeString("A"));
  EXPECT_EQ(viewer->GetDisplayedFrameIdentifier(1), KROUnicodeString(""));
}

}  // namespace
