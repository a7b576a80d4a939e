/*
 * Two linked transport ends for connections inside one process. Each end holds its peer weakly,
 * and what one end sends is flattened and queued on the other, which drains its queue on its own
 * executor. Closing an end is a state change that succeeds only once, under the queue lock. The
 * end that closes delivers its own close on its executor and queues a PeerClosed event, which the
 * other end turns into its own close while draining.
 */
#include "InProcessTransport.h"

#include <boost/asio/post.hpp>

#include <utility>

namespace Vorn {

std::pair<std::shared_ptr<InProcessTransport>, std::shared_ptr<InProcessTransport>>
InProcessTransport::CreatePair(Executor first, Executor second) {
  std::shared_ptr<InProcessTransport> firstEnd(new InProcessTransport(std::move(first)));
  std::shared_ptr<InProcessTransport> secondEnd(new InProcessTransport(std::move(second)));
  // The peers are held weakly, so neither end keeps the other alive; once one end is destroyed,
  // Send on the other fails.
  firstEnd->peer_ = secondEnd;
  secondEnd->peer_ = firstEnd;
  return {std::move(firstEnd), std::move(secondEnd)};
}

InProcessTransport::InProcessTransport(Executor executor) : executor_(std::move(executor)) {}

InProcessTransport::~InProcessTransport() {
  // The peer is told only if this end had not already closed; nothing is delivered here, since
  // this end is going away.
  if (CloseHere()) TellPeerClosed("the other end went away");
}

// The peer decodes from one piece of memory: what the network sends spliced is copied together.
// The message's sent token goes on return, once the bytes are queued for the peer (or refused).
HRESULT InProcessTransport::Send(EncodedMessage message) {
  const auto peer = peer_.lock();
  if (GetState() != State::Open || !peer) return E_FAIL;
  Bytes bytes = std::make_shared<const std::vector<unsigned char>>(std::move(message).Flatten());
  return peer->Enqueue(std::move(bytes)) ? S_OK : E_FAIL;
}

void InProcessTransport::Close(const std::string& reason) {
  if (!CloseHere()) return;
  boost::asio::post(executor_, [end = weak_from_this(), reason] {
    if (const auto self = end.lock()) self->DeliverClosed(reason);
  });
  TellPeerClosed(reason);
}

bool InProcessTransport::Enqueue(Event event) {
  std::lock_guard lock(queueMutex_);
  if (GetState() != State::Open) return false;
  pending_.push_back(std::move(event));
  // The exchange posts at most one drain at a time; events queued while a drain is pending are
  // taken by that drain.
  if (!std::exchange(draining_, true)) {
    boost::asio::post(executor_, [end = weak_from_this()] {
      if (const auto self = end.lock()) self->Drain();
    });
  }
  return true;
}

void InProcessTransport::Drain() {
  std::vector<Event> events;
  for (;;) {
    {
      std::lock_guard lock(queueMutex_);
      events.clear();
      // Events are taken under the lock and delivered after it is released, since delivery may
      // close this end, and CloseHere takes the same lock.
      events.swap(pending_);
      if (events.empty()) {
        draining_ = false;
        return;
      }
    }
    for (Event& event : events) {
      if (auto* bytes = std::get_if<Bytes>(&event)) {
        DeliverBytes(*bytes);
      } else if (CloseHere()) {
        DeliverClosed(std::get<PeerClosed>(event).reason);
      }
    }
  }
}

bool InProcessTransport::CloseHere() {
  std::lock_guard lock(queueMutex_);
  return ChangeState(State::Closed);
}

void InProcessTransport::TellPeerClosed(const std::string& reason) {
  const auto peer = peer_.lock();
  if (!peer) return;
  peer->Enqueue(PeerClosed{reason});
}

}  // namespace Vorn
