#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KROResult.h"
#include "Vorn/MessageCodec.h"

namespace Vorn {

// Why a connection closed when a message over kMaxMessageSize arrived, whichever layer saw it.
inline constexpr char kMessageOverSizeLimit[] = "received a message over the size limit";

// The byte layer of a connection: each encoded message goes through whole and in order. Layers
// stack as in libdatachannel: the layer above owns its transport, and a network transport owns
// the layers below it (WebSocket over TLS over TCP).
class Transport {
 public:
  enum class State { Open, Closed };
  using Bytes = std::shared_ptr<const std::vector<unsigned char>>;
  using BytesHandler = std::function<void(Bytes bytes)>;
  using ClosedHandler = std::function<void(const std::string& reason)>;

  Transport() = default;
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;
  virtual ~Transport() = default;

  // Both handlers run on the transport's thread; onClosed runs once, whoever closed. Set them
  // before the peer can send. A close that came before runs onClosed at once, on this thread.
  void Start(BytesHandler onBytes, ClosedHandler onClosed);
  // Negative once closed. Lets go of the message's sent token once the message has left the queue
  // (written, handed over, or dropped by a close), never under a lock of its own: what that runs
  // may send again.
  virtual HRESULT Send(EncodedMessage message) = 0;
  // Ends both directions; the peer hears reason. Closing again does nothing.
  virtual void Close(const std::string& reason) = 0;
  State GetState() const;

 protected:
  // Runs at the end of Start: a transport that reads by itself begins here, once someone listens.
  virtual void OnStarted() {}
  // Both run on the transport's thread. Bytes arriving once closed are dropped.
  void DeliverBytes(const Bytes& bytes);
  void DeliverClosed(const std::string& reason);
  // The only place where the state changes; false when it already was state.
  bool ChangeState(State state);

 private:
  mutable std::mutex mutex_;
  State state_ = State::Open;
  BytesHandler onBytes_;
  ClosedHandler onClosed_;
  std::optional<std::string> closedBeforeStart_;
};

}  // namespace Vorn
