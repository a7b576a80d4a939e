/*
 * Answers the offer, candidate and close signalling functions on a node server, and a feeder
 * thread started in the constructor streams one encoded picture every 20 ms. Offer builds a
 * WebRtcSender whose events record candidates, key frame wishes and loss in heard_ and publish
 * candidates on the topic. Once that sender has answered, it becomes sender_ for the offering
 * peer, and Candidate and Close reach it only when their call names that peer. Each change to
 * heard_ is made under mutex_ and notifies changed_, which WaitFor watches.
 */
#include "StreamingNode.h"

#include <gtest/gtest.h>

#include <utility>

#include "H264TestEncoder.h"
#include "WebRtcSignalling.h"

namespace {

constexpr auto kFramePeriod = std::chrono::milliseconds(20);

VOZ::Parameters ErrorRecord(const std::string& message) {
  VOZ::Parameters error;
  error.WriteString("status", "Refused");
  error.WriteString("message", message);
  return error;
}

}  // namespace

// Each function is registered for version 1; the feeder runs from here until the jthread is reset.
StreamingNode::StreamingNode(Vorn::NodeServer& server) : server_(server) {
  using namespace WebRtcSignalling;
  server_.RegisterFunction(kOfferFunction, 1, [this](const auto& request) { Offer(request); });
  server_.RegisterFunction(kCandidateFunction, 1,
                           [this](const auto& request) { Candidate(request); });
  server_.RegisterFunction(kCloseFunction, 1, [this](const auto& request) { Close(request); });
  feeder_ = std::jthread([this](std::stop_token stop) { Feed(stop); });
}

// Resetting the jthread requests stop and joins the feeder, so nothing sends while the sender
// goes; the sender is then taken out under mutex_ and destroyed at scope end, outside the lock its
// events take.
StreamingNode::~StreamingNode() {
  feeder_ = {};
  std::unique_ptr<WebRtcSender> sender;
  {
    const std::lock_guard lock(mutex_);
    sender = std::move(sender_);
  }
}

void StreamingNode::RefuseOffers() {
  const std::lock_guard lock(mutex_);
  refuseOffers_ = true;
}

void StreamingNode::BeforeAnswering(std::function<void()> hook) {
  const std::lock_guard lock(mutex_);
  beforeAnswering_ = std::move(hook);
}

StreamingNode::Heard StreamingNode::GetHeard() const {
  const std::lock_guard lock(mutex_);
  return heard_;
}

bool StreamingNode::WaitFor(const std::function<bool(const Heard&)>& done) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done(heard_); });
}

void StreamingNode::Offer(const Vorn::CallRequest& request) {
  std::string peerId;
  std::string offer;
  request.parameters.ReadString(WebRtcSignalling::kPeerIdKey, peerId);
  request.parameters.ReadString(WebRtcSignalling::kSdpKey, offer);
  std::function<void()> beforeAnswering;
  {
    const std::lock_guard lock(mutex_);
    heard_.offer = offer;
    changed_.notify_all();
    // The offer is recorded before the refusal, so a test sees that a refused offer arrived.
    if (refuseOffers_) {
      request.responder.Fail(ErrorRecord("offers are refused"));
      return;
    }
    beforeAnswering = beforeAnswering_;
  }
  if (beforeAnswering) beforeAnswering();
  // Events take mutex_: the sender is made and answers outside it.
  WebRtcSender::Events events;
  // The sender is created and answers outside mutex_ because callbacks like this one take it.
  events.candidate = [this, peerId](int mLineIndex, const std::string& candidate) {
    VOZ::Parameters record;
    record.WriteString(WebRtcSignalling::kPeerIdKey, peerId);
    record.WriteInt32(WebRtcSignalling::kMLineIndexKey, mLineIndex);
    record.WriteString(WebRtcSignalling::kCandidateKey, candidate);
    {
      const std::lock_guard lock(mutex_);
      heard_.publishedCandidates.push_back(candidate);
      changed_.notify_all();
    }
    server_.Publish(WebRtcSignalling::kCandidateTopic, record);
  };
  // Feed takes and clears the flag once per picture, so three wishes between two pictures give one
  // key frame while keyFramesWanted rises by three.
  events.keyFrameWanted = [this] {
    const std::lock_guard lock(mutex_);
    ++heard_.keyFramesWanted;
    keyFrameWanted_ = true;
    changed_.notify_all();
  };
  events.lost = [this] {
    const std::lock_guard lock(mutex_);
    heard_.lost = true;
    changed_.notify_all();
  };
  std::string error;
  std::unique_ptr<WebRtcSender> sender = WebRtcSender::Create(std::move(events), error);
  if (!sender) {
    ADD_FAILURE() << error;
    request.responder.Fail(ErrorRecord(error));
    return;
  }
  bool answered = false;
  std::string answer;
  sender->Answer(offer, [&](bool ok, const std::string& sdpOrError) {
    answered = ok;
    answer = sdpOrError;
  });
  if (!answered) {
    request.responder.Fail(ErrorRecord(answer));
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    heard_.answer = answer;
    peerId_ = peerId;
    sender_ = std::move(sender);
    changed_.notify_all();
  }
  VOZ::Parameters reply;
  reply.WriteString(WebRtcSignalling::kSdpKey, answer);
  request.responder.Succeed(reply);
}

WebRtcSender* StreamingNode::SenderOf(const Vorn::CallRequest& request) {
  std::string peerId;
  request.parameters.ReadString(WebRtcSignalling::kPeerIdKey, peerId);
  return sender_ && peerId == peerId_ ? sender_.get() : nullptr;
}

// Every candidate is recorded, even one from another peer or one that comes before any answer;
// only the current peer's candidate reaches the sender, and the call succeeds either way.
void StreamingNode::Candidate(const Vorn::CallRequest& request) {
  int32_t mLineIndex = 0;
  std::string candidate;
  request.parameters.ReadInt32(WebRtcSignalling::kMLineIndexKey, mLineIndex);
  request.parameters.ReadString(WebRtcSignalling::kCandidateKey, candidate);
  {
    const std::lock_guard lock(mutex_);
    heard_.peerCandidates.push_back(candidate);
    changed_.notify_all();
    if (WebRtcSender* const sender = SenderOf(request)) {
      sender->AddRemoteCandidate(mLineIndex, candidate);
    }
  }
  request.responder.Succeed(VOZ::Parameters());
}

// closed is set even when the call names another peer or no sender exists; only the current peer's
// sender is taken out.
void StreamingNode::Close(const Vorn::CallRequest& request) {
  std::unique_ptr<WebRtcSender> sender;
  {
    const std::lock_guard lock(mutex_);
    if (SenderOf(request)) sender = std::move(sender_);
    heard_.closed = true;
    changed_.notify_all();
  }
  // Destroyed outside mutex_, which its events take.
  sender.reset();
  request.responder.Succeed(VOZ::Parameters());
}

// The picture is kWidth × kHeight RGBA, 320 × 240 × 4 = 307200 bytes, filled with kColour; it is
// encoded every period even with no sender, and sent only while sender_ is set.
void StreamingNode::Feed(std::stop_token stop) {
  H264TestEncoder encoder(kWidth, kHeight);
  std::vector<unsigned char> picture(static_cast<size_t>(kWidth) * kHeight * 4);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = kColour[i % 4];
  while (!stop.stop_requested()) {
    bool keyFrame = false;
    {
      const std::lock_guard lock(mutex_);
      // Taken and cleared in one step, so a wish arriving during encoding waits for the next
      // picture.
      keyFrame = std::exchange(keyFrameWanted_, false);
    }
    const std::vector<unsigned char> packet = encoder.Encode(picture, keyFrame);
    {
      const std::lock_guard lock(mutex_);
      // Sent under mutex_, the lock under which Close and the destructor take the sender out, so
      // the sender cannot be destroyed mid-send.
      if (sender_) sender_->Send(packet.data(), packet.size());
    }
    std::this_thread::sleep_for(kFramePeriod);
  }
}
