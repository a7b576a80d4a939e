/*
 * Tests how a view sets up and tears down its WebRTC transport, and how pictures from it are
 * queued. FakeSessionFactory swaps the process's WebRTC session maker for one building scripted
 * FakeSessions, and puts the old maker back when destroyed. Each FakeSession records its
 * Initialize arguments and its start and stop counts, delivers a picture from within Start, and
 * can keep delivering from its own thread. A shared counter of live sessions shows whether
 * disconnection released a session. The tests cover set-up, each failure path, picture queueing
 * and its bounds, the frame-rate report and reconnection through the public interface.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ITECVideoDecoder.h"
#include "KROEventLoop.h"
#include "StreamingViewerFixture.h"
#include "TECIWebRTCClientSession.h"
#include "ViewerTestAccess.h"
#include "frames/FrameRateReport.h"
#include "frames/WebRTCFrameContext.h"

namespace {

// A WebRTC session that records how it was driven, delivers a first picture when it starts and,
// if asked, keeps delivering from a thread of its own until stopped, as the real one does.
class FakeSession : public TECIWebRTCClientSession {
 public:
  struct Script {
    HRESULT initialize = S_OK;
    HRESULT start = S_OK;
    bool stream = false;
  };
  // The shared counter goes up here and down in the destructor, so it counts sessions not yet
  // destroyed.
  FakeSession(Script script, std::shared_ptr<std::atomic<int>> alive)
      : _Script(script), _Alive(std::move(alive)) {
    ++*_Alive;
  }

  HRESULT Initialize(const void* givenContext, VOZ::Node* givenNode, Vorn::NodeId givenNodeId,
                     WebRTCFrameCallback givenCallback, int givenFlags) override {
    // The context is kept as given and handed back on every delivery, the way the viewer's
    // callback expects to receive it.
    context = static_cast<const WebRTCFrameContext*>(givenContext);
    node = givenNode;
    nodeId = givenNodeId;
    callback = givenCallback;
    flags = givenFlags;
    return _Script.initialize;
  }
  HRESULT Start() override {
    ++starts;
    // A failing start returns before any picture is delivered.
    if (FAILED(_Script.start)) return _Script.start;
    // The first picture arrives synchronously inside Start, so it is already queued when the
    // view's set-up returns.
    Deliver();
    if (_Script.stream) {
      // The thread delivers until Stop sets `_Stopping`. Because it captures this, Stop must join
      // it before the session is destroyed, and the destructor calls Stop.
      _Streamer = std::thread([this] {
        while (!_Stopping) Deliver();
      });
    }
    return S_OK;
  }
  HRESULT RequestKeyFrame() override { return S_OK; }
  // May run twice, once from the viewer and once from the destructor. Joining only when joinable
  // makes the second call harmless, though `stops` counts both.
  HRESULT Stop() override {
    ++stops;
    _Stopping = true;
    if (_Streamer.joinable()) _Streamer.join();
    return S_OK;
  }

  const WebRTCFrameContext* context = nullptr;
  VOZ::Node* node = nullptr;
  Vorn::NodeId nodeId;
  WebRTCFrameCallback callback = nullptr;
  int flags = -1;
  int starts = 0;
  int stops = 0;

 protected:
  ~FakeSession() override {
    Stop();
    --*_Alive;
  }

 private:
  void Deliver() {
    // An 8 x 6 picture at four bytes per pixel: 192 bytes of one repeated value.
    const std::vector<unsigned char> pixels(8 * 6 * 4, 0x7f);
    callback(pixels.data(), 8, 6, 0, context);
  }

  const Script _Script;
  // Sessions may outlive the factory that counts them: views hold them.
  const std::shared_ptr<std::atomic<int>> _Alive;
  std::atomic<bool> _Stopping{false};
  std::thread _Streamer;
};

// Puts a maker of fake sessions in the factory's place for the test's life.
class FakeSessionFactory {
 public:
  FakeSessionFactory()
      : _Replaced(ReplaceVOVWebRTCFactory([this](TECIWebRTCClientSession_var& session) {
          if (fail) return E_FAIL;
          made.push_back(new FakeSession(script, alive));
          // The var takes the only reference. `made` keeps a raw pointer that stays valid only
          // while a view still holds the session.
          session = TECIWebRTCClientSession_var::Adopt(made.back());
          return S_OK;
        })) {}
  // Puts the previous maker back so that later code sees the factory that was there before.
  ~FakeSessionFactory() { ReplaceVOVWebRTCFactory(_Replaced); }

  FakeSession::Script script;
  bool fail = false;
  std::vector<FakeSession*> made;  // held by the views they went to
  std::shared_ptr<std::atomic<int>> alive = std::make_shared<std::atomic<int>>(0);

 private:
  WebRTCSessionMaker _Replaced;
};

class WebRTCSessionTest : public StreamingViewerTest {
 protected:
  std::size_t CountCalls(const std::string& function) {
    std::size_t count = 0;
    for (const auto& call : node.Calls()) count += call.function == function;
    return count;
  }
  void DeliverTo(unsigned int view, const std::vector<unsigned char>& pixels, int width,
                 int height) {
    // Builds a context naming this viewer and view, as a session would be given, and calls the
    // viewer's frame callback directly with no session at all.
    const WebRTCFrameContext context{viewer.get(), static_cast<std::int32_t>(view)};
    KRO3DStreamingViewerTestAccess::FrameCallback()(pixels.data(), width, height, 0, &context);
  }
  std::size_t Queued(unsigned int view = 0) {
    return Locked(view, [](ViewParameters& v) { return v.frameQueue.size(); });
  }
};

// Checks that the session made for view 0 was given that view's node and node id, flags 0 and a
// context naming the viewer and view 0, and was started once. The view must then send one status
// call saying "connected", one reframe, and queue one picture.
TEST_F(WebRTCSessionTest, TypeFourStartsASessionThatReportsIntoItsViewThenTheStatusAndAReframe) {
  FakeSessionFactory factory;
  ASSERT_EQ(access.CreateTransportSession(0, Vis::kWebRTCSession), S_OK);
  ASSERT_EQ(factory.made.size(), 1u);
  const FakeSession& session = *factory.made[0];
  EXPECT_EQ(access.View(0).webRTCSession.Get(), &session);
  EXPECT_EQ(session.node, access.View(0).clientNode);
  EXPECT_EQ(session.nodeId, access.View(0).nodeId);
  EXPECT_EQ(session.flags, 0);
  EXPECT_EQ(session.starts, 1);
  ASSERT_NE(session.context, nullptr);
  EXPECT_EQ(session.context->viewer, viewer.get());
  EXPECT_EQ(session.context->viewIndex, 0);
  EXPECT_EQ(CountCalls("pixSendWebRTCSessionStatus"), 1u);
  for (const auto& call : node.Calls()) {
    std::string state;
    if (call.function == "pixSendWebRTCSessionStatus") {
      EXPECT_EQ(call.parameters.ReadString("iceState", state), S_OK);
      EXPECT_EQ(state, "connected");
    }
  }
  EXPECT_EQ(CountCalls("streamingReframe"), 1u);
  EXPECT_EQ(Queued(), 1u) << "the picture delivered at the start";
}

// A self-sized raw session makes neither a local session nor a decoder, yet still sends the status
// and the reframe.
TEST_F(WebRTCSessionTest, TypeFiveMakesNothingLocalButStillReportsAndReframes) {
  FakeSessionFactory factory;
  ASSERT_EQ(access.CreateTransportSession(0, Vis::kSelfSizedRawSession), S_OK);
  EXPECT_TRUE(factory.made.empty());
  EXPECT_EQ(access.View(0).webRTCSession, nullptr);
  EXPECT_EQ(access.View(0).videoDecoder, nullptr);
  EXPECT_EQ(CountCalls("pixSendWebRTCSessionStatus"), 1u);
  EXPECT_EQ(CountCalls("streamingReframe"), 1u);
}

TEST_F(WebRTCSessionTest, EachFailureFailsTheSetUpWithItsOwnMessageAndNoReframe) {
  using Reply = TestSupport::ScriptedRenderingNode::Reply;
  struct Case {
    const char* name;
    bool factoryFails;
    FakeSession::Script script;
    Reply::Outcome status;
    const char* printed;
    std::size_t statusCalls;
  };
  // Every case fails the set-up with E_FAIL and sends no reframe. A factory failure prints its
  // message and sends no status, and an initialize or start failure prints nothing. A refused
  // status prints its own message after exactly one status call.
  const Case cases[] = {
      {"factory", true, {}, Reply::Outcome::Success, "Cannot instantiate WebRTCSession interfaces\n",
       0},
      {"initialize", false, {.initialize = E_FAIL}, Reply::Outcome::Success, "", 0},
      {"start", false, {.start = E_FAIL}, Reply::Outcome::Success, "", 0},
      {"status refused", false, {}, Reply::Outcome::Error,
       "Error when sending connected message to server\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSessionFactory factory;
    factory.fail = c.factoryFails;
    factory.script = c.script;
    node.Script("pixSendWebRTCSessionStatus", {.outcome = c.status});
    const std::size_t statusBefore = CountCalls("pixSendWebRTCSessionStatus");
    // Cleared before each case because a view still holding a session may not be set up again.
    access.View(0).webRTCSession = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(access.CreateTransportSession(0, Vis::kWebRTCSession), E_FAIL);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(CountCalls("pixSendWebRTCSessionStatus") - statusBefore, c.statusCalls);
    EXPECT_EQ(CountCalls("streamingReframe"), 0u);
    // What was made stays for disconnection to end.
    EXPECT_EQ(access.View(0).webRTCSession.Get(),
              factory.made.empty() ? nullptr : factory.made[0]);
  }
  access.View(0).webRTCSession = nullptr;
}

TEST_F(WebRTCSessionTest, AViewStillHoldingASessionIsAProgrammingError) {
  FakeSessionFactory factory;
  ASSERT_EQ(access.CreateTransportSession(0, Vis::kWebRTCSession), S_OK);
  // A second set-up on a view that already holds a session hits an assertion, and the death test
  // matches its message.
  EXPECT_DEATH(access.CreateTransportSession(0, Vis::kWebRTCSession), "AssertionFailed:1 == 0");
}

TEST_F(WebRTCSessionTest, APictureIsQueuedAsASelfSizedFrameOfNoIdentifierOrCall) {
  const std::vector<unsigned char> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  DeliverTo(0, pixels, 2, 1);
  ASSERT_EQ(Queued(), 1u);
  const PendingFrame& frame = access.View(0).frameQueue.back();
  ASSERT_EQ(frame.data.GetSize(), 16u);
  // A 2 x 1 picture of 8 bytes is queued as 16 bytes: the width 2 and the height 1 as four-byte
  // little-endian values, then the 8 pixel bytes.
  const std::vector<unsigned char> expected = {2, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::vector<unsigned char>(frame.data.GetData(), frame.data.GetData() + 16), expected);
  EXPECT_EQ(frame.frameId, KROUnicodeString());
  EXPECT_EQ(frame.forcedCamera, nullptr);
  EXPECT_EQ(frame.latestResolvedCallId, 0u);
  // framesReceived counts only frames that come through the subscription, not pictures from the
  // callback.
  EXPECT_EQ(access.View(0).framesReceived, 0u) << "the subscription's counters are not touched";
}

TEST_F(WebRTCSessionTest, PicturesOfNoSizeOrOfAnOverflowingSizeQueueNothing) {
  const std::vector<unsigned char> pixels(64, 0);
  struct Case {
    int width, height;
  };
  // Zero or negative sizes are refused, and so are sizes too large to compute: 65536 x 65536 is
  // 2^32 pixels, and 0x7fffffff x 2 overflows a signed int.
  for (const Case c : {Case{0, 4}, Case{4, 0}, Case{-2, 4}, Case{4, -2}, Case{65536, 65536},
                       Case{0x7fffffff, 2}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    DeliverTo(0, pixels, c.width, c.height);
    EXPECT_EQ(Queued(), 0u);
  }
  // A view outside the table must simply be ignored; only the absence of a crash is checked.
  DeliverTo(7, pixels, 2, 2);  // a view outside the table
}

// Pictures keep coming while nobody takes them: an inactive view, or a host that draws slower.
TEST_F(WebRTCSessionTest, PicturesNobodyTakesAreBoundedKeepingTheNewest) {
  // An inactive view never drains its queue, so every picture stays until the bound applies.
  access.View(0).active = false;
  const std::vector<unsigned char> pixels(4 * 4 * 4, 0);
  for (int picture = 0; picture < 50; ++picture) {
    std::vector<unsigned char> numbered = pixels;
    numbered[0] = static_cast<unsigned char>(picture);
    DeliverTo(0, numbered, 4, 4);
  }
  // After 50 pictures the queue holds kMaxCumulatedEvents + 1 of them. The newest, number 49, is
  // at the back, its number sitting at byte 8 just after the eight header bytes of width and
  // height.
  EXPECT_EQ(Queued(), KRO3DStreamingViewerTestAccess::kMaxCumulatedEvents + 1);
  EXPECT_EQ(access.View(0).frameQueue.back().data.GetData()[8], 49);
}

// A viewer connecting through its public interface, as a host does.
class WebRTCConnectionTest : public testing::Test {
 protected:
  static constexpr const char* kServer = "RenderServer";
  static constexpr const char* kSession = "session-A";

  HRESULT Connect() {
    static_cast<KROGraphicWindow*>(viewer->GetSupport())->Expose();
    return viewer->SetConnectionParameters(node.GetUrl(), {kSession, kServer, Vis::kWebRTCSession},
                                           KRO3DStreamingViewer::kNoAuthentification);
  }
  void TearDown() override { KROCleaner::EndTransaction(); }

  TestSupport::ScriptedRenderingNode node{kServer, kSession};
  ViewerHolder viewer = MakeViewer();
  KRO3DStreamingViewerTestAccess access{*viewer};
};

TEST_F(WebRTCConnectionTest, ReconnectingMakesANewSessionOnceDisconnectionStoppedAndReleasedTheOld) {
  FakeSessionFactory factory;
  // Streaming makes disconnection stop a session whose thread is still calling back into the view.
  factory.script.stream = true;  // pictures keep coming from the session's thread meanwhile
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_EQ(factory.made.size(), 1u);
  EXPECT_NE(access.View(0).texture, nullptr) << "the first picture came through the callback";

  viewer->DisconnectView(0);
  // Zero live sessions means the session was stopped, its thread joined and its last reference
  // released.
  EXPECT_EQ(*factory.alive, 0) << "stopped and released";

  // Reconnecting view 0 with the same parameters must make a second session and start it once.
  ASSERT_EQ(viewer->ConnectView(0, {kSession, kServer, Vis::kWebRTCSession}), S_OK);
  ASSERT_EQ(factory.made.size(), 2u);
  EXPECT_EQ(factory.made[1]->starts, 1);
  EXPECT_EQ(access.View(0).webRTCSession.Get(), factory.made[1]);
  // Each session got a context of its own, both kept until the viewer is cleaned.
  EXPECT_NE(factory.made[1]->context, nullptr);
  viewer->DisconnectView(0);
  EXPECT_EQ(*factory.alive, 0);
}

TEST(FrameRateReportTest, EveryHundredthPictureGivesTheTimeAndTheRateSinceTheLineBefore) {
  FrameRateReport report;
  std::vector<std::string> lines;
  const auto count = [&](std::uint64_t now, int pictures) {
    for (int i = 0; i < pictures; ++i) {
      if (auto line = report.Count(now)) lines.push_back(*line);
    }
  };
  // The expected values fit 100 x 1000 divided by the time elapsed since the line before. That
  // gives 100000 / 1000 = 100, then 100000 / 2000 = 50, and 100000 when no time has passed, as if
  // one unit had elapsed.
  count(1000, 99);
  EXPECT_TRUE(lines.empty());
  count(1000, 1);
  EXPECT_EQ(lines, std::vector<std::string>{"1000, 100\n"}) << "the first divides by all since 1970";
  count(3000, 100);
  EXPECT_EQ(lines.back(), "3000, 50\n");
  count(3000, 100);  // no time passed: no division by zero
  EXPECT_EQ(lines.back(), "3000, 100000\n");
  EXPECT_EQ(lines.size(), 3u);
}

TEST_F(WebRTCSessionTest, TheProcessWideCountPrintsOneLineInAHundredCallbacks) {
  // The clock is fixed, so the time printed is known. The rate part is only checked to be all
  // digits.
  access.SetWallClock([] { return std::uint64_t{1234567}; });
  const std::vector<unsigned char> pixels(16, 0);
  testing::internal::CaptureStdout();
  // The count is process-wide, so earlier pictures may have moved its position. Any run of
  // kFramesPerReport pictures in a row still contains exactly one picture that reports.
  for (int picture = 0; picture < FrameRateReport::kFramesPerReport; ++picture) {
    DeliverTo(0, pixels, 2, 2);
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::string prefix = "1234567, ";
  ASSERT_GT(printed.size(), prefix.size() + 1) << printed;
  EXPECT_EQ(printed.substr(0, prefix.size()), prefix);
  EXPECT_EQ(printed.back(), '\n');
  const std::string rate = printed.substr(prefix.size(), printed.size() - prefix.size() - 1);
  EXPECT_EQ(rate.find_first_not_of("0123456789"), std::string::npos) << printed;
}

TEST_F(WebRTCSessionTest, ACallbackWithoutContextOrViewerStopsTheProcess) {
  const WebRTCFrameCallback callback = KRO3DStreamingViewerTestAccess::FrameCallback();
  const unsigned char pixels[4] = {};
  // A null context fails the assertion on `p`, and a context without a viewer fails the one on
  // `pViewer`.
  EXPECT_DEATH(callback(pixels, 1, 1, 0, nullptr), "AssertionFailed:p");
  const WebRTCFrameContext noViewer{nullptr, 0};
  EXPECT_DEATH(callback(pixels, 1, 1, 0, &noViewer), "AssertionFailed:pViewer");
}

}  // namespace
