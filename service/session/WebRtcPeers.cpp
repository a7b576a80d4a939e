/*
 * Keeps one WebRTC sender per viewer peer id, answers the signalling calls and fans each encoded
 * unit from Send out to every sender. Every handler passes Admit, which counts it in handlers_
 * through Enter, and Leave uncounts it and wakes Close. Close sets closed_, waits for handlers_ to
 * reach zero, retires every peer and stops the reaper. A sender's own events never destroy it:
 * Drop moves the peer to dropped_, and the reaper thread retires it. A serial per peer tells it
 * from a later peer under the same id, so late events of a replaced peer change nothing.
 */
#include "session/WebRtcPeers.h"

#include <utility>

#include "Vorn/ErrorRecord.h"
#include "WebRtcSignalling.h"

namespace Service {

using namespace WebRtcSignalling;

WebRtcPeers::WebRtcPeers(StreamFormat format,
                         std::function<void(const VOZ::Parameters& candidate)> publish,
                         std::function<void()> keyFrameWanted, Maker make)
    : format_(format),
      publish_(std::move(publish)),
      keyFrameWanted_(std::move(keyFrameWanted)),
      make_(std::move(make)) {
  // Only this format admits peers, so other sessions never drop one and need no reaper thread.
  if (format_ == StreamFormat::WebRtc) {
    reaper_ = std::jthread([this](std::stop_token stop) { Reap(stop); });
  }
}

WebRtcPeers::~WebRtcPeers() {
  Close();
}

void WebRtcPeers::Offer(const Vorn::CallRequest& request) {
  RequestReader reader(request.function, request.parameters);
  const std::string peerId = reader.String(kPeerIdKey);
  const std::string offer = reader.String(kSdpKey);
  if (!Admit(request, reader)) return;
  Join(request, peerId, offer);
  // Join may refuse and return early, yet the handler was entered in Admit either way, so it
  // leaves here in both cases.
  Leave();
}

void WebRtcPeers::Join(const Vorn::CallRequest& request, const std::string& peerId,
                       const std::string& offer) {
  bool full = false;
  std::uint64_t serial = 0;
  {
    std::lock_guard lock(mutex_);
    // Re-offering an existing id replaces that peer and is not counted against the limit: with 16
    // peers a new id is refused, a known one is not.
    full = !peers_.contains(peerId) && peers_.size() >= kMaxPeers;
    // Taken even when full; every Join gets a serial no other peer has.
    serial = nextSerial_++;
  }
  if (full) {
    Refuse(request, ServiceStatus::kTooManyPeers,
           request.function + ": this session already streams to its maximum of " +
               std::to_string(kMaxPeers) + " WebRTC peers; peer \"" + peerId + "\" cannot join");
    return;
  }
  WebRtcSender::Events events;
  events.candidate = [this, peerId, serial](int mLineIndex, const std::string& candidate) {
    VOZ::Parameters record;
    record.WriteString(kPeerIdKey, peerId);
    record.WriteInt32(kMLineIndexKey, mLineIndex);
    record.WriteString(kCandidateKey, candidate);
    // A replaced peer's late candidates would mislead the viewer's new one.
    std::lock_guard lock(mutex_);
    const auto found = peers_.find(peerId);
    // Checked under the lock, so candidates from a peer that was replaced or dropped are not
    // published; publish_ therefore runs while mutex_ is held.
    if (found != peers_.end() && found->second.serial == serial) publish_(record);
  };
  events.keyFrameWanted = keyFrameWanted_;
  events.lost = [this, peerId, serial] { Drop(peerId, serial); };
  std::string error;
  // Made outside the lock; the unique_ptr from make_ becomes a shared_ptr so that Send and Find
  // can hold it outside the lock.
  const std::shared_ptr<WebRtcSender> sender = make_(std::move(events), error);
  if (!sender) {
    Refuse(request, ServiceStatus::kUnsupported,
           request.function + ": WebRTC cannot run here: " + error);
    return;
  }
  Peer replaced;
  {
    std::lock_guard lock(mutex_);
    // operator[] creates the entry for a new id; the previous peer, if any, is moved out and
    // retired only after the lock is released.
    Peer& peer = peers_[peerId];
    replaced = std::move(peer);
    peer = Peer{sender, serial, request.responder};
  }
  // For a new id this is a default Peer with no sender and no offer, and retiring it does nothing.
  Retire(replaced);
  // On failure only this peer's serial is dropped, so a newer offer under the same id survives.
  sender->Answer(offer, [this, peerId, serial, responder = request.responder,
                         function = request.function](bool ok, const std::string& sdpOrError) {
    if (ok) {
      VOZ::Parameters answer;
      answer.WriteString(kSdpKey, sdpOrError);
      responder.Succeed(answer);
      return;
    }
    responder.Fail(Vorn::MakeErrorRecord(
        ServiceStatus::kInvalidArgument,
        function + ": the offer of peer \"" + peerId + "\" cannot be answered: " + sdpOrError));
    Drop(peerId, serial);
  });
}

void WebRtcPeers::AddCandidate(const Vorn::CallRequest& request) {
  RequestReader reader(request.function, request.parameters);
  const std::string peerId = reader.String(kPeerIdKey);
  const std::int32_t mLineIndex = reader.Int32(kMLineIndexKey);
  const std::string candidate = reader.String(kCandidateKey);
  if (!Admit(request, reader)) return;
  // Used while still entered, so Close cannot retire the sender under this call.
  const std::shared_ptr<WebRtcSender> sender = Find(peerId);
  if (sender) sender->AddRemoteCandidate(mLineIndex, candidate);
  Leave();
  if (!sender) return RefuseUnknownPeer(request, peerId);
  request.responder.Succeed({});
}

void WebRtcPeers::ClosePeer(const Vorn::CallRequest& request) {
  RequestReader reader(request.function, request.parameters);
  const std::string peerId = reader.String(kPeerIdKey);
  if (!Admit(request, reader)) return;
  Peer peer;
  {
    std::lock_guard lock(mutex_);
    const auto found = peers_.find(peerId);
    if (found != peers_.end()) {
      peer = std::move(found->second);
      peers_.erase(found);
    }
  }
  // Whether the id was known is judged by the moved-out sender, since the entry is already gone.
  const bool known = peer.sender != nullptr;
  Retire(peer);
  Leave();
  if (!known) return RefuseUnknownPeer(request, peerId);
  request.responder.Succeed({});
}

void WebRtcPeers::Send(const unsigned char* data, std::size_t size) {
  std::vector<std::shared_ptr<WebRtcSender>> senders;
  {
    std::lock_guard lock(mutex_);
    // Counts itself in handlers_ directly, in the same lock that checks for peers, so a session
    // without peers costs one lock per unit.
    if (closed_ || peers_.empty()) return;
    ++handlers_;
    for (const auto& [peerId, peer] : peers_) senders.push_back(peer.sender);
  }
  for (const auto& sender : senders) sender->Send(data, size);
  // Drops this call's references before Leave, so once Close stops waiting, Send holds no sender.
  senders.clear();
  Leave();
}

void WebRtcPeers::Close() {
  std::map<std::string, Peer> peers;
  {
    std::unique_lock lock(mutex_);
    // Set before the wait, so no new handler can enter while the current ones finish.
    closed_ = true;
    changed_.wait(lock, [&] { return handlers_ == 0; });
    // Swapped out under the lock and retired outside it, like every other Retire.
    peers.swap(peers_);
  }
  for (auto& [peerId, peer] : peers) Retire(peer);
  // The reaper lets the dropped peers go before it ends; none can be dropped any more.
  if (reaper_.joinable()) {
    // request_stop wakes the reaper's stop-aware wait; it still retires whatever Drop had queued
    // before it ends.
    reaper_.request_stop();
    reaper_.join();
  }
}

bool WebRtcPeers::Enter() {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  ++handlers_;
  return true;
}

void WebRtcPeers::Leave() {
  {
    std::lock_guard lock(mutex_);
    --handlers_;
  }
  changed_.notify_all();
}

bool WebRtcPeers::Admit(const Vorn::CallRequest& request, const RequestReader& reader) {
  if (format_ != StreamFormat::WebRtc) {
    Refuse(request, ServiceStatus::kUnsupported,
           request.function + ": this session streams " + FormatName(format_) +
               " pictures over its subscription, not WebRTC");
    return false;
  }
  if (reader.Failed()) {
    Refuse(request, ServiceStatus::kInvalidArgument, reader.Error());
    return false;
  }
  if (!Enter()) {
    Refuse(request, ServiceStatus::kUnsupported, request.function + ": the session is closing");
    return false;
  }
  return true;
}

std::shared_ptr<WebRtcSender> WebRtcPeers::Find(const std::string& peerId) {
  std::lock_guard lock(mutex_);
  const auto found = peers_.find(peerId);
  return found == peers_.end() ? nullptr : found->second.sender;
}

void WebRtcPeers::Drop(const std::string& peerId, std::uint64_t serial) {
  {
    std::lock_guard lock(mutex_);
    const auto found = peers_.find(peerId);
    if (found == peers_.end() || found->second.serial != serial) return;
    dropped_.push_back(std::move(found->second));
    peers_.erase(found);
  }
  changed_.notify_all();
}

void WebRtcPeers::Reap(std::stop_token stop) {
  for (;;) {
    std::vector<Peer> dropped;
    {
      std::unique_lock lock(mutex_);
      // Returns when a dropped peer is queued or a stop is requested; after a stop with a
      // non-empty queue it keeps looping until the queue is empty.
      changed_.wait(lock, stop, [&] { return !dropped_.empty(); });
      dropped.swap(dropped_);
    }
    if (dropped.empty()) return;  // stopped, with nothing left to let go
    for (Peer& peer : dropped) Retire(peer);
  }
}

void WebRtcPeers::Retire(Peer& peer) {
  if (peer.offer) {
    // Ignored by the call once the answer went.
    peer.offer->Fail(Vorn::MakeErrorRecord(
        ServiceStatus::kUnknownPeer,
        std::string(kOfferFunction) + ": the peer went before its answer was made"));
  }
  peer.offer.reset();
  peer.sender.reset();
}

void WebRtcPeers::Refuse(const Vorn::CallRequest& request, const char* status,
                         const std::string& message) {
  request.responder.Fail(Vorn::MakeErrorRecord(status, message));
}

void WebRtcPeers::RefuseUnknownPeer(const Vorn::CallRequest& request, const std::string& peerId) {
  Refuse(request, ServiceStatus::kUnknownPeer,
         request.function + ": no WebRTC peer \"" + peerId + "\" here");
}

void WebRtcPeers::SendKeyFrame(const Vorn::CallRequest& request) {
  RequestReader reader(request.function, request.parameters);
  const std::string peerId = reader.String(kPeerIdKey);
  if (!Admit(request, reader)) return;
  // Looked up only to tell a known peer; the sender itself is not used.
  const bool known = Find(peerId) != nullptr;
  Leave();
  if (!known) return RefuseUnknownPeer(request, peerId);
  // Every peer gets it: they share one stream.
  if (keyFrameWanted_) keyFrameWanted_();
  request.responder.Succeed({});
}

}  // namespace Service
