#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TcpLayer.h"
#include "TlsLayer.h"
#include "Transport.h"
#include "VectorInbox.h"

namespace Vorn {

// The WebSocket layer: one binary message per encoded message, over the layer below that it owns
// (TLS, or TCP to loopback). Every operation runs on the stream's executor, an I/O thread.
//
// Sending costs the caller a lock and a queue push: only the first message of a burst posts to
// the I/O thread, which then writes whatever has accumulated, one message after the other,
// without waking anyone per message. A message's sent token goes once it is written, or dropped
// with the queue when the connection closes, on the I/O thread and under no lock of this layer;
// that of a latest-wins publication as the queue takes it, on the sender's thread, and a newer
// one of the same subscription replaces it while it waits (Delivery::LatestWins): a peer that
// stops reading costs the picture being written and the newest one.
template <class NextLayer>
class WebSocketTransport final
    : public Transport,
      public std::enable_shared_from_this<WebSocketTransport<NextLayer>> {
 public:
  using Stream = boost::beast::websocket::stream<NextLayer>;

  // Takes a stream whose WebSocket handshake is done, on either side.
  WebSocketTransport(Stream stream, boost::beast::role_type role);

  HRESULT Send(EncodedMessage message) override;
  // Tells the peer reason in a WebSocket close, as far as it fits (123 bytes).
  void Close(const std::string& reason) override;

 private:
  void OnStarted() override;
  void ReadNext();
  void OnRead(NetworkError error);
  void WriteNext();
  // The connection failed under us: closed without a close handshake.
  void Lose(const std::string& reason);

  Stream stream_;
  // Copied once, so that senders on other threads never touch the stream.
  const boost::asio::any_io_executor executor_;
  // The message being received goes straight into the vector that is delivered, taken from the
  // pool of recycled ones; it returns there once its readers let go, and so does each sent one.
  std::vector<unsigned char> incoming_;
  std::optional<VectorInbox> inbox_;
  std::mutex outboxMutex_;
  std::deque<EncodedMessage> outbox_;
  bool writing_ = false;
  // The message being written and its pieces in wire order, on the I/O thread only: its buffers
  // go out from where they lie.
  EncodedMessage current_;
  std::vector<boost::asio::const_buffer> pieces_;
};

using SecureWebSocketTransport = WebSocketTransport<TlsStream>;
using PlainWebSocketTransport = WebSocketTransport<TcpStream>;

}  // namespace Vorn
