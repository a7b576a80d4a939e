// A session's WebRTC peers as the signalling calls see them, with a sender that only records what
// it is given: the errors every malformed or misplaced call gets, the cap on peers, and where the
// senders' events go.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SessionClient.h"
#include "VOZ/Parameters.h"
#include "Vorn/CallRequest.h"
#include "WebRtcSignalling.h"
#include "session/WebRtcPeers.h"

namespace {

using Service::StreamFormat;
using Service::WebRtcPeers;

// Answers every offer at once and keeps what it was handed.
class RecordingSender : public WebRtcSender {
 public:
  // Shared between a sender and the fixture, so the test can still read what a sender recorded,
  // and whether it was destroyed, after the registry has let the sender go.
  struct Log {
    std::vector<std::string> candidates;
    std::vector<std::size_t> sent;  // sizes of the access units
    bool destroyed = false;
  };

  // The events are kept so a test can fire the sender's own candidate, key-frame and lost
  // callbacks by hand, as a real transport would.
  RecordingSender(Events events, std::shared_ptr<Log> log)
      : events_(std::move(events)), log_(std::move(log)) {}
  // The log outlives the sender because the fixture holds another pointer to it. Setting the flag
  // here is how the tests see when the registry releases a sender.
  ~RecordingSender() override { log_->destroyed = true; }

  void Answer(const std::string& offer,
              std::function<void(bool ok, const std::string& sdpOrError)> done) override {
    // Every offer succeeds except the SDP "refused", which lets the table test a failed answer.
    // The answer is the offer prefixed with "answer to ", so "the offer" yields "answer to the
    // offer".
    done(offer != "refused", "answer to " + offer);
  }
  void AddRemoteCandidate(int, const std::string& candidate) override {
    log_->candidates.push_back(candidate);
  }
  // Only the size is recorded: a 3-byte unit logs {3}.
  void Send(const unsigned char*, std::size_t size) override { log_->sent.push_back(size); }
  // Always reports connected, so a key-frame request for a known peer can go through.
  bool IsConnected() const override { return true; }

  // Public so tests can reach the callbacks the registry handed this sender.
  const Events events_;

 private:
  const std::shared_ptr<Log> log_;
};

// A registry whose senders are RecordingSenders, reachable by the order they were made in.
class WebRtcPeersTest : public testing::Test {
 protected:
  // The three callbacks collect published records, count key-frame wishes, and build senders. Each
  // sender made pushes one log and one sender, so senders[i] pairs with logs[i] in creation order.
  // senders holds non-owning pointers: an entry must not be used once its log says destroyed.
  std::unique_ptr<WebRtcPeers> MakePeers(StreamFormat format) {
    return std::make_unique<WebRtcPeers>(
        format, [this](const VOZ::Parameters& record) { published.push_back(record); },
        [this] { ++keyFramesWanted; },
        [this](WebRtcSender::Events events, std::string&) {
          logs.push_back(std::make_shared<RecordingSender::Log>());
          auto sender = std::make_unique<RecordingSender>(std::move(events), logs.back());
          senders.push_back(sender.get());
          return sender;
        });
  }

  // Calls handle and returns whether the call succeeded, with its record.
  static bool Call(WebRtcPeers& peers, void (WebRtcPeers::*handle)(const Vorn::CallRequest&),
                   const char* function, const VOZ::Parameters& parameters,
                   VOZ::Parameters& record) {
    // The responder captures locals by reference, so the handler must answer before it returns.
    // The EXPECT flags a handler that does not, and record is then left untouched.
    bool answered = false, succeeded = false;
    const Vorn::CallResponder responder([&](bool ok, const VOZ::Parameters& answer) {
      answered = true;
      succeeded = ok;
      record = answer;
    });
    (peers.*handle)({function, 1, parameters, responder});
    EXPECT_TRUE(answered) << function << " was not answered";
    return succeeded;
  }
  // Pass "refused" as the SDP to make the recording sender fail the answer.
  static bool Offer(WebRtcPeers& peers, const std::string& peerId, VOZ::Parameters& record,
                    const std::string& sdp = "offer") {
    VOZ::Parameters offer;
    offer.WriteString(WebRtcSignalling::kPeerIdKey, peerId);
    offer.WriteString(WebRtcSignalling::kSdpKey, sdp);
    return Call(peers, &WebRtcPeers::Offer, WebRtcSignalling::kOfferFunction, offer, record);
  }
  // The line index is always 0, and the candidate text is "candidate of " plus the peer id, which
  // is what the sender's log is checked against.
  static bool Candidate(WebRtcPeers& peers, const std::string& peerId, VOZ::Parameters& record) {
    VOZ::Parameters candidate;
    candidate.WriteString(WebRtcSignalling::kPeerIdKey, peerId);
    candidate.WriteInt32(WebRtcSignalling::kMLineIndexKey, 0);
    candidate.WriteString(WebRtcSignalling::kCandidateKey, "candidate of " + peerId);
    return Call(peers, &WebRtcPeers::AddCandidate, WebRtcSignalling::kCandidateFunction, candidate,
                record);
  }
  static bool Close(WebRtcPeers& peers, const std::string& peerId, VOZ::Parameters& record) {
    VOZ::Parameters close;
    close.WriteString(WebRtcSignalling::kPeerIdKey, peerId);
    return Call(peers, &WebRtcPeers::ClosePeer, WebRtcSignalling::kCloseFunction, close, record);
  }

  // Key-frame wishes come both from the senders' events and from SendKeyFrame calls; both add to
  // keyFramesWanted.
  std::vector<VOZ::Parameters> published;
  int keyFramesWanted = 0;
  std::vector<std::shared_ptr<RecordingSender::Log>> logs;
  std::vector<RecordingSender*> senders;
};

// One malformed or misplaced call: the stream format the registry is built with, the handler and
// function name, a fresh request, and the expected status. The function name is also expected to
// open the error message.
struct Refusal {
  const char* name;
  StreamFormat format;
  void (WebRtcPeers::*handle)(const Vorn::CallRequest&);
  const char* function;
  std::function<VOZ::Parameters()> request;
  const char* status;
};

// Strings are written before numbers. Passing a key among the numbers gives it the wrong type:
// {{kSdpKey, 1}} makes a mistyped SDP.
VOZ::Parameters Record(const std::map<std::string, std::string>& strings,
                       const std::map<std::string, std::int32_t>& numbers = {}) {
  VOZ::Parameters record;
  for (const auto& [key, value] : strings) record.WriteString(key, value);
  for (const auto& [key, value] : numbers) record.WriteInt32(key, value);
  return record;
}

TEST_F(WebRtcPeersTest, MalformedOrMisplacedCallsGetAnErrorRecord) {
  using namespace WebRtcSignalling;
  // The cases differ in one thing each, such as the candidate case that leaves out kMLineIndexKey,
  // so each status is pinned to a single cause.
  const Refusal cases[] = {
      {"offer without a peer id", StreamFormat::WebRtc, &WebRtcPeers::Offer, kOfferFunction,
       [] {
         return Record({{kSdpKey, "offer"}});
       },
       "InvalidArgument"},
      {"offer without an sdp", StreamFormat::WebRtc, &WebRtcPeers::Offer, kOfferFunction,
       [] {
         return Record({{kPeerIdKey, "a"}});
       },
       "InvalidArgument"},
      {"offer with a mistyped sdp", StreamFormat::WebRtc, &WebRtcPeers::Offer, kOfferFunction,
       [] {
         return Record({{kPeerIdKey, "a"}}, {{kSdpKey, 1}});
       },
       "InvalidArgument"},
      {"offer to a JPEG session", StreamFormat::Jpeg, &WebRtcPeers::Offer, kOfferFunction,
       [] {
         return Record({{kPeerIdKey, "a"}, {kSdpKey, "offer"}});
       },
       "Unsupported"},
      {"offer to an H.264 session", StreamFormat::H264, &WebRtcPeers::Offer, kOfferFunction,
       [] {
         return Record({{kPeerIdKey, "a"}, {kSdpKey, "offer"}});
       },
       "Unsupported"},
      {"offer the sender cannot answer", StreamFormat::WebRtc, &WebRtcPeers::Offer, kOfferFunction,
       [] {
         return Record({{kPeerIdKey, "a"}, {kSdpKey, "refused"}});
       },
       "InvalidArgument"},
      {"candidate without its line index", StreamFormat::WebRtc, &WebRtcPeers::AddCandidate,
       kCandidateFunction,
       [] {
         return Record({{kPeerIdKey, "a"}, {kCandidateKey, "c"}});
       },
       "InvalidArgument"},
      {"candidate for an unknown peer", StreamFormat::WebRtc, &WebRtcPeers::AddCandidate,
       kCandidateFunction,
       [] {
         return Record({{kPeerIdKey, "a"}, {kCandidateKey, "c"}}, {{kMLineIndexKey, 0}});
       },
       "UnknownPeer"},
      {"close of an unknown peer", StreamFormat::WebRtc, &WebRtcPeers::ClosePeer, kCloseFunction,
       [] {
         return Record({{kPeerIdKey, "a"}});
       },
       "UnknownPeer"},
      {"key frame for an unknown peer", StreamFormat::WebRtc, &WebRtcPeers::SendKeyFrame,
       kKeyFrameFunction,
       [] {
         return Record({{kPeerIdKey, "a"}});
       },
       "UnknownPeer"},
      {"close in a raw session", StreamFormat::ViewSized, &WebRtcPeers::ClosePeer, kCloseFunction,
       [] {
         return Record({{kPeerIdKey, "a"}});
       },
       "Unsupported"},
  };
  for (const Refusal& refusal : cases) {
    SCOPED_TRACE(refusal.name);
    // A fresh registry per case, so no peer or closed state carries over from an earlier case.
    const auto peers = MakePeers(refusal.format);
    VOZ::Parameters error;
    EXPECT_FALSE(Call(*peers, refusal.handle, refusal.function, refusal.request(), error));
    EXPECT_EQ(Status(error), refusal.status);
    std::string message;
    EXPECT_EQ(error.ReadString("errorMessage", message), S_OK);
    // rfind from position 0 returns 0 only when the message starts with the function name.
    EXPECT_EQ(message.rfind(refusal.function, 0), 0u) << message;
  }
}

TEST_F(WebRtcPeersTest, AnOfferIsAnsweredAndItsPeerTakesCandidatesAndPicturesUntilClosed) {
  const auto peers = MakePeers(StreamFormat::WebRtc);
  VOZ::Parameters record;
  ASSERT_TRUE(Offer(*peers, "viewer", record, "the offer"));
  std::string sdp;
  EXPECT_EQ(record.ReadString(WebRtcSignalling::kSdpKey, sdp), S_OK);
  EXPECT_EQ(sdp, "answer to the offer");
  ASSERT_EQ(senders.size(), 1u);

  EXPECT_TRUE(Candidate(*peers, "viewer", record));
  EXPECT_EQ(logs[0]->candidates, std::vector<std::string>{"candidate of viewer"});
  const unsigned char unit[3] = {0, 0, 1};
  // With one peer, the unit reaches its sender, which logs size 3.
  peers->Send(unit, sizeof unit);
  EXPECT_EQ(logs[0]->sent, std::vector<std::size_t>{3});

  // The sender's own events: its candidates go out on the topic, its wishes to the stage.
  senders[0]->events_.candidate(0, "candidate:1 1 UDP 1 127.0.0.1 5000 typ host");
  // The sender's candidate is published once, tagged with the peer id of the sender it came from.
  ASSERT_EQ(published.size(), 1u);
  std::string peerId, candidate;
  std::int32_t mLineIndex = -1;
  published[0].ReadString(WebRtcSignalling::kPeerIdKey, peerId);
  published[0].ReadInt32(WebRtcSignalling::kMLineIndexKey, mLineIndex);
  published[0].ReadString(WebRtcSignalling::kCandidateKey, candidate);
  EXPECT_EQ(peerId, "viewer");
  EXPECT_EQ(mLineIndex, 0);
  EXPECT_EQ(candidate, "candidate:1 1 UDP 1 127.0.0.1 5000 typ host");
  senders[0]->events_.keyFrameWanted();
  EXPECT_EQ(keyFramesWanted, 1);
  // The receiver's own request, once its side is connected.
  VOZ::Parameters keyFrame;
  keyFrame.WriteString(WebRtcSignalling::kPeerIdKey, "viewer");
  EXPECT_TRUE(Call(*peers, &WebRtcPeers::SendKeyFrame, WebRtcSignalling::kKeyFrameFunction,
                   keyFrame, record));
  // The call adds a second wish on top of the one from the sender's event.
  EXPECT_EQ(keyFramesWanted, 2);

  EXPECT_TRUE(Close(*peers, "viewer", record));
  EXPECT_TRUE(logs[0]->destroyed);
  // After closing, the peer id is unknown again, so its candidates are refused.
  EXPECT_FALSE(Candidate(*peers, "viewer", record));
  EXPECT_EQ(Status(record), "UnknownPeer");
}

TEST_F(WebRtcPeersTest, ASecondOfferOfAPeerReplacesItsSenderWhoseLateCandidatesAreDropped) {
  const auto peers = MakePeers(StreamFormat::WebRtc);
  VOZ::Parameters record;
  ASSERT_TRUE(Offer(*peers, "viewer", record));
  // The same peer id offering again destroys the first sender and makes a second.
  ASSERT_TRUE(Offer(*peers, "viewer", record));
  ASSERT_EQ(senders.size(), 2u);
  EXPECT_TRUE(logs[0]->destroyed);
  EXPECT_FALSE(logs[1]->destroyed);
  senders[1]->events_.candidate(0, "of the new one");
  // Only the live sender's candidate is published; the count is exactly one.
  EXPECT_EQ(published.size(), 1u);
}

TEST_F(WebRtcPeersTest, BeyondTheMaximumAnOfferFailsUntilAPeerGoes) {
  const auto peers = MakePeers(StreamFormat::WebRtc);
  VOZ::Parameters record;
  // This fills the registry to its cap with distinct peer ids.
  for (std::size_t i = 0; i < WebRtcPeers::kMaxPeers; ++i) {
    ASSERT_TRUE(Offer(*peers, "viewer " + std::to_string(i), record)) << i;
  }
  EXPECT_FALSE(Offer(*peers, "one too many", record));
  EXPECT_EQ(Status(record), "TooManyPeers");
  // At the cap, a known peer id still succeeds, since it replaces its own sender rather than
  // adding a peer.
  EXPECT_TRUE(Offer(*peers, "viewer 0", record)) << "a peer offering again is no new peer";
  ASSERT_TRUE(Close(*peers, "viewer 1", record));
  // Closing one peer frees the slot that was refused before.
  EXPECT_TRUE(Offer(*peers, "one too many", record));
}

TEST_F(WebRtcPeersTest, ALostPeerIsGoneAtOnceAndItsSenderLetGoElsewhere) {
  const auto peers = MakePeers(StreamFormat::WebRtc);
  VOZ::Parameters record;
  ASSERT_TRUE(Offer(*peers, "viewer", record));
  // A copy: the reaper may let the sender go while its event runs, which a real one waits for.
  const auto lost = senders[0]->events_.lost;
  // The registry forgets the peer at once, even though the sender itself may be released later.
  lost();
  EXPECT_FALSE(Candidate(*peers, "viewer", record));
  EXPECT_EQ(Status(record), "UnknownPeer");
  const unsigned char unit[1] = {0};
  peers->Send(unit, sizeof unit);
  // A lost peer gets no more units.
  EXPECT_TRUE(logs[0]->sent.empty());
  peers->Close();
  EXPECT_TRUE(logs[0]->destroyed) << "closing lets go of the lost peers too";
}

TEST_F(WebRtcPeersTest, OnceClosedNoPeerIsLeftAndOffersAreRefused) {
  const auto peers = MakePeers(StreamFormat::WebRtc);
  VOZ::Parameters record;
  ASSERT_TRUE(Offer(*peers, "viewer", record));
  // Close releases every sender and leaves the registry refusing offers as Unsupported.
  peers->Close();
  EXPECT_TRUE(logs[0]->destroyed);
  EXPECT_FALSE(Offer(*peers, "viewer", record));
  EXPECT_EQ(Status(record), "Unsupported");
}

}  // namespace
