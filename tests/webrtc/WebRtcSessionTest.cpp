/*
 * Drives a WebRTC client session against a StreamingNode on a scripted rendering service's node
 * server. The fixture connects a client node to that service and selects the session's node as
 * target. Pictures collects what the session hands its callback, and the tests compare it with
 * what the StreamingNode heard. They check that a solid colour arrives over loopback only, that
 * Stop ends pictures and closes the peer, and that key frame requests reach the sender. They also
 * check that a refused offer or a Stop during Start makes Start fail, and that Initialize rejects
 * bad arguments.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptedRenderingNode.h"
#include "StreamingNode.h"
#include "TECIWebRTCClientSession.h"
#include "VOZ/Commands.h"
#include "VOZ/Node.h"
#include "Vorn/Context.h"
#include "Vorn/Criterion.h"
#include "Vorn/NodeSettings.h"

namespace {

// The client selects the node by this server name and session identifier, the same pair the
// scripted service is made with.
constexpr char kServerName[] = "RenderServer";
constexpr char kSessionId[] = "session-7";
// What H.264's 4:2:0 and the colour conversions leave of a flat colour.
constexpr int kColourTolerance = 12;

// The pictures a session gave its callback.
class Pictures {
 public:
  // Matches WebRTCFrameCallback, with context being the Pictures passed to Initialize. Only the
  // last picture is kept, copying width × height × 4 bytes; afterStop_ latches once any picture
  // arrives after MarkStopped.
  static void Receive(const unsigned char* pixels, int width, int height, int reserved,
                      const void* context) {
    auto& self = *static_cast<Pictures*>(const_cast<void*>(context));
    const std::lock_guard lock(self.mutex_);
    ++self.count_;
    self.afterStop_ = self.afterStop_ || self.stopped_;
    self.reserved_ = reserved;
    self.width_ = width;
    self.height_ = height;
    self.last_.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
    self.received_.notify_all();
  }

  // Counts every picture since the fixture was made, not since this call.
  bool WaitFor(int count) {
    std::unique_lock lock(mutex_);
    return received_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= count; });
  }
  // From now on a picture is a fault.
  void MarkStopped() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }

  void ExpectSolidColour() {
    const std::lock_guard lock(mutex_);
    EXPECT_EQ(width_, StreamingNode::kWidth);
    EXPECT_EQ(height_, StreamingNode::kHeight);
    EXPECT_EQ(reserved_, 0);
    ASSERT_EQ(last_.size(), size_t{StreamingNode::kWidth} * StreamingNode::kHeight * 4);
    // Corners and centre: a wrong stride or size shows at the edges first.
    const int width = StreamingNode::kWidth;
    const int height = StreamingNode::kHeight;
    // Pixel offset is (y × width + x) × 4: the bottom-right probe (319, 239) starts at (239 × 320
    // + 319) × 4 = 307196, the last four bytes.
    for (const auto& [x, y] : {std::pair{0, 0}, {width - 1, 0}, {0, height - 1},
                               {width - 1, height - 1}, {width / 2, height / 2}}) {
      const unsigned char* const pixel = &last_[(static_cast<size_t>(y) * width + x) * 4];
      // Only colour channels get the tolerance; alpha must be exactly 255.
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(pixel[channel], StreamingNode::kColour[channel], kColourTolerance)
            << "pixel " << x << ", " << y << ", channel " << channel;
      }
      EXPECT_EQ(pixel[3], 255);
    }
  }

  bool AnyAfterStop() {
    const std::lock_guard lock(mutex_);
    return afterStop_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable received_;
  int count_ = 0;
  bool stopped_ = false;
  bool afterStop_ = false;
  int reserved_ = -1;
  int width_ = 0;
  int height_ = 0;
  std::vector<unsigned char> last_;
};

// The address of an ICE candidate line ("candidate:foundation component transport priority
// address port typ type …"), with its type.
std::string AddressOf(const std::string& candidate) {
  std::istringstream fields(candidate);
  std::string foundation, component, transport, priority, address, port, typ, type;
  fields >> foundation >> component >> transport >> priority >> address >> port >> typ >> type;
  return address + " " + typ + " " + type;
}

// Keeps the lines starting with "a=candidate:" without "a=", so they read like candidates from
// calls; a trailing '\r' is whitespace to AddressOf's >>.
std::vector<std::string> SdpCandidates(const std::string& sdp) {
  std::vector<std::string> candidates;
  std::istringstream lines(sdp);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("a=candidate:", 0) == 0) candidates.push_back(line.substr(2));
  }
  return candidates;
}

class WebRtcSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    node_ = commands_.CreateNode("TestClients", Vorn::NodeSettings());
    ASSERT_NE(node_, nullptr);
    ASSERT_EQ(node_->Select(kServerName, target_, Vorn::Criterion::Identifier(kSessionId)), S_OK);
  }

  // Failures are EXPECTs and the session may come back null, so each caller stops with
  // ASSERT_TRUE.
  TECIWebRTCClientSession_var NewSession() {
    TECIWebRTCClientSession_var session;
    EXPECT_EQ(GetVOVWebRTCFactory(session), S_OK);
    if (session) {
      EXPECT_EQ(session->Initialize(&pictures_, node_, target_, &Pictures::Receive, 0), S_OK);
    }
    return session;
  }

  // A session connected to the streaming node, its first pictures in.
  TECIWebRTCClientSession_var StartedSession() {
    TECIWebRTCClientSession_var session = NewSession();
    if (!session) return session;
    EXPECT_EQ(session->Start(), S_OK);
    EXPECT_TRUE(pictures_.WaitFor(3)) << "no pictures";
    return session;
  }

  // Built in this order: the service, the streaming node on its node server, the context on its
  // URL, the commands on the context; SetUp fills node_ and target_.
  TestSupport::ScriptedRenderingNode service_{kServerName, kSessionId};
  StreamingNode streaming_{service_.GetNodeServer()};
  Vorn::Context context_{service_.GetUrl(), false};
  VOZ::Commands commands_{context_, "tests"};
  Vorn::NodeId target_;
  VOZ::Node* node_ = nullptr;
  Pictures pictures_;
};

TEST_F(WebRtcSessionTest, ShowsTheSendersPicturesOverLoopbackOnly) {
  const TECIWebRTCClientSession_var session = StartedSession();
  ASSERT_TRUE(session);
  pictures_.ExpectSolidColour();

  // The peer's candidates follow the answer: wait for them, then look at every candidate either
  // side offered, in calls, on the topic and in the descriptions.
  ASSERT_TRUE(streaming_.WaitFor([](const auto& heard) {
    return !heard.peerCandidates.empty() && !heard.publishedCandidates.empty();
  }));
  const StreamingNode::Heard heard = streaming_.GetHeard();
  std::vector<std::string> candidates = heard.peerCandidates;
  for (const auto& more : {heard.publishedCandidates, SdpCandidates(heard.offer),
                           SdpCandidates(heard.answer)}) {
    candidates.insert(candidates.end(), more.begin(), more.end());
  }
  for (const std::string& candidate : candidates) {
    EXPECT_EQ(AddressOf(candidate), "127.0.0.1 typ host") << candidate;
  }
  EXPECT_EQ(session->Stop(), S_OK);
}

TEST_F(WebRtcSessionTest, StopEndsThePicturesForGoodAndClosesThePeer) {
  const TECIWebRTCClientSession_var session = StartedSession();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->Stop(), S_OK);
  // Marked only after Stop returns, so any picture from here on is one that Stop let through; the
  // second Stop must succeed as well.
  pictures_.MarkStopped();
  EXPECT_EQ(session->Stop(), S_OK);
  // The node hears of it while the sender still streams until then: time enough for a stray
  // picture to show.
  EXPECT_TRUE(streaming_.WaitFor([](const auto& heard) { return heard.closed || heard.lost; }));
  EXPECT_FALSE(pictures_.AnyAfterStop());
  EXPECT_EQ(session->Start(), E_INVALID_STATE);
  EXPECT_TRUE(FAILED(session->RequestKeyFrame()));
}

TEST_F(WebRtcSessionTest, RequestKeyFrameReachesTheSender) {
  const TECIWebRTCClientSession_var session = StartedSession();
  ASSERT_TRUE(session);
  const int before = streaming_.GetHeard().keyFramesWanted;
  EXPECT_GE(before, 1) << "the sender asks for one when the peer connects";
  ASSERT_EQ(session->RequestKeyFrame(), S_OK);
  EXPECT_TRUE(streaming_.WaitFor(
      [before](const auto& heard) { return heard.keyFramesWanted > before; }));
}

TEST_F(WebRtcSessionTest, StartFailsWhenTheNodeRefusesTheOffer) {
  streaming_.RefuseOffers();
  const TECIWebRTCClientSession_var session = NewSession();
  ASSERT_TRUE(session);
  EXPECT_TRUE(FAILED(session->Start()));
  // The offer was heard, so the failure came from the node's refusal, not before the offer left.
  EXPECT_FALSE(streaming_.GetHeard().offer.empty());
  EXPECT_EQ(session->Stop(), S_OK);
}

TEST_F(WebRtcSessionTest, StopWhileStartWaitsForTheAnswerEndsStart) {
  const TECIWebRTCClientSession_var session = NewSession();
  ASSERT_TRUE(session);
  // The hook runs on the node's thread after the offer is heard and before it is answered, so Stop
  // lands while Start waits; Start must then fail and the session stays stopped.
  streaming_.BeforeAnswering([&session] { EXPECT_EQ(session->Stop(), S_OK); });
  EXPECT_TRUE(FAILED(session->Start()));
  EXPECT_EQ(session->Stop(), S_OK);
  EXPECT_EQ(session->Start(), E_INVALID_STATE);
}

TEST_F(WebRtcSessionTest, InitializeRefusesWhatItCannotUse) {
  struct Case {
    const char* what;
    bool withNode;
    WebRTCFrameCallback callback;
    int flags;
  };
  // Each case has one bad argument and the rest valid; a refused Initialize leaves the session
  // unable to start.
  for (const Case& bad : {Case{"no node", false, &Pictures::Receive, 0},
                          Case{"no callback", true, nullptr, 0},
                          Case{"flags", true, &Pictures::Receive, 1}}) {
    TECIWebRTCClientSession_var session;
    ASSERT_EQ(GetVOVWebRTCFactory(session), S_OK);
    EXPECT_EQ(session->Initialize(&pictures_, bad.withNode ? node_ : nullptr, target_,
                                  bad.callback, bad.flags),
              E_INVALIDARG)
        << bad.what;
    EXPECT_EQ(session->Start(), E_INVALID_STATE) << bad.what;
  }
}

}  // namespace
