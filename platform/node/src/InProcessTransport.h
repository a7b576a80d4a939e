#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Transport.h"

namespace Vorn {

// One end of a connection inside the process. The ends exchange exactly the bytes a network
// transport carries; what one end sends arrives in order on the other end's executor, and the
// other end learns of a close after everything sent before it.
class InProcessTransport final : public Transport,
                                 public std::enable_shared_from_this<InProcessTransport> {
 public:
  using Executor = boost::asio::any_io_executor;

  // Two open ends, each running its handlers on its own executor. The owner of an end closes it
  // before its executor goes away.
  static std::pair<std::shared_ptr<InProcessTransport>, std::shared_ptr<InProcessTransport>>
  CreatePair(Executor first, Executor second);

  // Tells the peer, if the end is still open.
  ~InProcessTransport() override;

  HRESULT Send(EncodedMessage message) override;
  void Close(const std::string& reason) override;

 private:
  explicit InProcessTransport(Executor executor);

  // What waits for this end's executor: bytes from the peer, or the peer's close.
  struct PeerClosed {
    std::string reason;
  };
  using Event = std::variant<Bytes, PeerClosed>;

  // Queues event for this end's executor unless this end is closed. Under queueMutex_, so nothing
  // is queued once Close has returned, when the executor may be gone. Events wait in pending_
  // and one posted drain runs all of them, including those queued while it runs: a busy peer is
  // not woken once per message.
  bool Enqueue(Event event);
  void Drain();
  bool CloseHere();
  void TellPeerClosed(const std::string& reason);

  const Executor executor_;
  std::weak_ptr<InProcessTransport> peer_;
  std::mutex queueMutex_;
  std::vector<Event> pending_;
  // A drain is posted or running; it takes whatever is queued before it ends.
  bool draining_ = false;
};

}  // namespace Vorn
