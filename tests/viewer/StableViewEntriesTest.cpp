// Threads and host listeners at work on a view while the user-interface thread connects or drops
// others: handlers parked on a view's lock, listeners called from presentation. Run under ASan
// and TSan too: a view that moved or went shows there as a use after free or a race.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "InteractionSupport.h"
#include "KROStreamingFrameEvent.h"
#include "KROVisPerspectiveCamera.h"
#include "StreamingViewerFixture.h"

namespace {

// Runs `handler` on a thread of its own; the constructor returns once that thread sleeps (parked
// on a lock) or is done.
class ParkedThread {
 public:
  explicit ParkedThread(std::function<void()> handler)
      : _Thread([this, handler = std::move(handler)] {
          _Tid = static_cast<int>(syscall(SYS_gettid));
          handler();
          _Done = true;
        }) {
    EXPECT_TRUE(Eventually([&] { return _Done || (_Tid != 0 && Sleeping()); }));
  }
  ~ParkedThread() { Join(); }
  void Join() {
    if (_Thread.joinable()) _Thread.join();
  }

 private:
  bool Sleeping() const {
    std::ifstream stat("/proc/self/task/" + std::to_string(_Tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t name = line.rfind(')');  // the state follows the command name
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
  }

  std::atomic<int> _Tid{0};
  std::atomic<bool> _Done{false};
  std::thread _Thread;
};

class StableViewEntriesTest : public StreamingViewerTest {
 protected:
  void SetUp() override {
    StreamingViewerTest::SetUp();
    viewer->ActivateAutoDisconnect(false);  // views without a viewpoint of their own may connect
    access.View(0).frameConverter = std::make_unique<SelfSizedFrameConverter>();
  }

  // Connects view `index` as the host does; the node streams small pictures meanwhile.
  HRESULT ConnectView(unsigned int index) {
    std::atomic<bool> over{false};
    std::thread streamer([&] {
      VOZ::Parameters frame;
      frame.WriteBuffer("colorImgBuffer", SolidFrame(4, 4, 0xFF0000FF));
      while (!over) {
        node.Publish("StreamingEvent", frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    const HRESULT result =
        viewer->ConnectView(index, {kSession, kServer, Vis::kSelfSizedRawSession});
    over = true;
    streamer.join();
    return result;
  }

  void Queue(PendingFrame frame) {
    KROMutexLock lock(*access.View(0).mutex);
    access.View(0).frameQueue.push_back(std::move(frame));
  }
  std::vector<KROPtr<KROStreamingFrameEvent>> FrameEventsOf(unsigned int view) {
    std::vector<KROPtr<KROStreamingFrameEvent>> found;
    for (auto& event :
         events->Of<KROStreamingFrameEvent>(KRO3DStreamingViewer::STREAMING_FRAME())) {
      if (event->GetViewID() == view) found.push_back(event);
    }
    return found;
  }
};

struct ParkedHandler {
  const char* name;
  std::function<void(KRO3DStreamingViewerTestAccess&)> handle;
  std::function<bool(const ViewParameters&)> done;
};

// Each connection grows the table well past its capacity: a moving entry would be left behind.
TEST_F(StableViewEntriesTest, HandlersParkedOnTheViewLockFinishWhileAnotherViewConnects) {
  VOZ::Parameters answer, frame;
  answer.WriteUint64("callId", 7);
  frame.WriteBuffer("colorImgBuffer", SolidFrame(4, 4, 0xFF00FF00));
  const ParkedHandler handlers[] = {
      {"answer", [&](auto& a) { a.UpdateCallIdentifier(0, answer); },
       [](const ViewParameters& v) { return v.resolvedCallId == 7; }},
      {"failure",
       [](auto& a) {
         a.RegisterFailedAction(0, KROStreamingErrorEvent::Highlight, VOZ::Parameters{});
       },
       [](const ViewParameters& v) { return v.errorEventQueue.size() == 1; }},
      {"frame", [&](auto& a) { a.OnReceiveStream(0, frame); },
       [](const ViewParameters& v) { return v.frameQueue.size() == 1 && v.framesReceived == 1; }},
      {"pick", [](auto& a) { a.OnPick(0, PointPickAnswer(Path({"part"})), false); },
       [](const ViewParameters& v) { return v.pickEventQueue.size() == 1; }},
  };
  unsigned int index = 4;
  for (const ParkedHandler& handler : handlers) {
    SCOPED_TRACE(handler.name);
    KROMutex& lock = *access.View(0).mutex;
    lock.LockF();  // the user-interface thread is at work on view 0
    ParkedThread parked([&] { handler.handle(access); });
    EXPECT_EQ(ConnectView(index), S_OK);
    index = index * 3 + 4;
    lock.UnlockF();
    parked.Join();
    EXPECT_TRUE(Locked(0, handler.done));
    Locked(0, [](ViewParameters& v) {
      v.frameQueue.clear();
      v.pickEventQueue.clear();
      v.errorEventQueue.clear();
      return 0;
    });
  }
}

TEST_F(StableViewEntriesTest, AListenerOfAForcedCameraMayConnectAView) {
  KRO3DViewpoint* viewpoint = viewer->GetMain3DViewpoint();
  auto listener = KROPtr<OnceListener>::Adopt(
      new OnceListener(viewpoint, {KRO3DViewpoint::VIEWPOINT_MODIFIED()},
                       [&] { EXPECT_EQ(ConnectView(40), S_OK); }));
  PendingFrame frame;
  frame.frameId = "forced";
  frame.forcedCamera = KROPtr<KROVisCamera>::Adopt(
      KROVisPerspectiveCamera::Create({0, 0, 33}, {0, 0, -1}, {0, 1, 0}));
  Queue(std::move(frame));
  access.OnSwap();
  EXPECT_EQ(viewpoint->GetOrigin(), (KROMathPoint{0, 0, 33}));
  EXPECT_NE(access.View(0).viewpointModifiedCallbackId, 0u) << "the muted subscription is back";
  const auto frameEvents = FrameEventsOf(0);
  ASSERT_EQ(frameEvents.size(), 1u);
  EXPECT_EQ(frameEvents[0]->GetSessionID(), KROUnicodeString(kSession));
  // The view follows its viewpoint again.
  const std::size_t before = node.Calls().size();
  viewpoint->SetOrigin({1, 2, 3});
  EXPECT_TRUE(Eventually([&] { return node.Calls().size() > before; }));
}

TEST_F(StableViewEntriesTest, AListenerOfTheFocusDistanceMayConnectAViewAndTheDistanceIsTaken) {
  KRO3DViewpoint* viewpoint = viewer->GetMain3DViewpoint();
  auto connecting = KROPtr<OnceListener>::Adopt(
      new OnceListener(viewpoint, {KRO3DViewpoint::VIEWPOINT_MODIFIED()},
                       [&] { EXPECT_EQ(ConnectView(40), S_OK); }));
  access.View(0).pendingFocusDistance.store(12.5f);
  access.OnSwap();
  EXPECT_FLOAT_EQ(viewpoint->GetFocusDistance(), 12.5f);
  EXPECT_FLOAT_EQ(access.View(0).pendingFocusDistance.load(), -1.0f);
  int modifications = 0;
  auto after = KROPtr<OnceListener>::Adopt(new OnceListener(
      viewpoint, {KRO3DViewpoint::VIEWPOINT_MODIFIED()}, [&] { ++modifications; }));
  access.OnSwap();
  EXPECT_EQ(modifications, 0) << "applied once";
}

TEST_F(StableViewEntriesTest, AFrameListenerMayConnectAViewAndTheFrameIsStillShown) {
  auto listener = KROPtr<OnceListener>::Adopt(
      new OnceListener(viewer.get(), {KRO3DStreamingViewer::STREAMING_FRAME()},
                       [&] { EXPECT_EQ(ConnectView(40), S_OK); }));
  PendingFrame frame;
  frame.frameId = "F1";
  frame.data = SolidFrame(320, 200, 0xFF0000FF);
  Queue(std::move(frame));
  access.OnSwap();
  const auto frameEvents = FrameEventsOf(0);
  ASSERT_EQ(frameEvents.size(), 1u);
  EXPECT_EQ(frameEvents[0]->GetSessionID(), KROUnicodeString(kSession));
  EXPECT_EQ(viewer->GetDisplayedFrameIdentifier(0), KROUnicodeString("F1"));
  EXPECT_TRUE(access.View(0).texture);
}

// The host turns auto-disconnection back on while a view beyond its layout waits for its first
// picture: the view goes from the table, and its connection fails.
TEST_F(StableViewEntriesTest, TheFirstPictureWaitEndsWhenAListenerDropsTheView) {
  auto listener = KROPtr<OnceListener>::Adopt(
      new OnceListener(viewer.get(), {KRO3DStreamingViewer::STREAMING_FRAME()},
                       [&] { viewer->ActivateAutoDisconnect(true); }));
  EXPECT_EQ(ConnectView(7), E_ACCESSDENIED);
  EXPECT_EQ(access.Views().size(), 1u);
  EXPECT_NE(access.View(0).mutex, nullptr) << "view 0 stays connected";
}

// Frame handlers compare what they queue with the identifier on screen, which deactivation
// clears: both under the view's lock.
TEST_F(StableViewEntriesTest, DeactivationAndFrameHandlersShareTheDisplayedIdentifier) {
  VOZ::Parameters record;
  record.WriteBuffer("colorImgBuffer", SolidFrame(4, 4, 0xFF00FF00));
  std::atomic<bool> over{false};
  std::thread frames([&] {
    while (!over) {
      access.OnReceiveStream(0, record);
      Locked(0, [](ViewParameters& v) {
        while (v.frameQueue.size() > 5) v.frameQueue.pop_front();  // nobody presents here
        return 0;
      });
    }
  });
  for (int round = 0; round < 200; ++round) {
    EXPECT_EQ(viewer->SetViewActivation(0, false), S_OK);
    EXPECT_EQ(viewer->SetViewActivation(0, true), S_OK);
  }
  over = true;
  frames.join();
  EXPECT_TRUE(viewer->IsViewActive(0));
}

}  // namespace
