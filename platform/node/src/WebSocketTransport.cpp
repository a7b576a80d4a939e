#include "WebSocketTransport.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

#include "ByteBufferPool.h"
#include "Vorn/Message.h"

namespace Vorn {

namespace websocket = boost::beast::websocket;

namespace {

std::string ReasonFor(const NetworkError& error, const websocket::close_reason& closing) {
  if (error == websocket::error::closed) {
    const std::string said(closing.reason.data(), closing.reason.size());
    return said.empty() ? "the peer closed the connection" : said;
  }
  if (error == boost::beast::websocket::error::buffer_overflow) return kMessageOverSizeLimit;
  return error.message();
}

}  // namespace

template <class NextLayer>
WebSocketTransport<NextLayer>::WebSocketTransport(Stream stream, boost::beast::role_type role)
    : stream_(std::move(stream)), executor_(stream_.get_executor()) {
  auto timeouts = websocket::stream_base::timeout::suggested(role);
  timeouts.handshake_timeout = std::chrono::seconds(5);  // bounds the close handshake
  stream_.set_option(timeouts);
  stream_.binary(true);
  // Whole messages in one frame: fragments would cost a header and a TLS record each.
  stream_.auto_fragment(false);
  stream_.write_buffer_bytes(64 * 1024);
  // The limit is the inbox's (ReadNext): Beast's own would fail the read with whatever error its
  // close handshake meets while the peer still sends, rather than with the reason.
  stream_.read_message_max(std::numeric_limits<std::uint64_t>::max());
}

// A latest-wins publication replaces the one of its subscription still waiting, and goes to the
// end of the queue, behind what was queued before it (an answer never overtakes the picture it
// follows). Its token goes at once: a connection that is behind must not hold the publisher back.
// Both go after the lock.
template <class NextLayer>
HRESULT WebSocketTransport<NextLayer>::Send(EncodedMessage message) {
  std::shared_ptr<void> taken;
  EncodedMessage replaced;
  {
    std::lock_guard lock(outboxMutex_);
    if (GetState() != State::Open) return E_FAIL;
    if (message.latestWinsKey) {
      taken = std::move(message.sentToken);
      const auto older =
          std::find_if(outbox_.begin(), outbox_.end(), [&](const EncodedMessage& queued) {
            return queued.latestWinsKey == message.latestWinsKey;
          });
      if (older != outbox_.end()) {
        replaced = std::move(*older);
        outbox_.erase(older);
      }
    }
    outbox_.push_back(std::move(message));
    if (writing_) return S_OK;
    writing_ = true;
  }
  boost::asio::post(executor_, [self = this->shared_from_this()] { self->WriteNext(); });
  return S_OK;
}

template <class NextLayer>
void WebSocketTransport<NextLayer>::Close(const std::string& reason) {
  if (!ChangeState(State::Closed)) return;
  boost::asio::post(executor_, [self = this->shared_from_this(), reason] {
    self->DeliverClosed(reason);
    if (!self->stream_.is_open()) return;
    websocket::close_reason closing(websocket::close_code::normal);
    closing.reason = reason.substr(0, 123);
    self->stream_.async_close(closing, [self](NetworkError) {});
  });
}

template <class NextLayer>
void WebSocketTransport<NextLayer>::OnStarted() {
  boost::asio::post(executor_, [self = this->shared_from_this()] { self->ReadNext(); });
}

// An inbox full before the message is whole fails the read with buffer_overflow.
template <class NextLayer>
void WebSocketTransport<NextLayer>::ReadNext() {
  incoming_ = ByteBufferPool::Take();
  inbox_.emplace(incoming_, kMaxMessageSize);
  stream_.async_read(*inbox_, [self = this->shared_from_this()](NetworkError error, size_t) {
    self->OnRead(error);
  });
}

template <class NextLayer>
void WebSocketTransport<NextLayer>::OnRead(NetworkError error) {
  if (error) return Lose(ReasonFor(error, stream_.reason()));
  if (stream_.got_text()) return Close("received a text message");
  const Bytes bytes = ByteBufferPool::Share(inbox_->Take());
  inbox_.reset();
  DeliverBytes(bytes);
  if (GetState() == State::Open) ReadNext();
}

// Once closed, what waits is dropped, after the lock: letting go of a message's sent token may
// publish again, which sends here.
template <class NextLayer>
void WebSocketTransport<NextLayer>::WriteNext() {
  std::deque<EncodedMessage> dropped;
  {
    std::lock_guard lock(outboxMutex_);
    if (outbox_.empty() || GetState() != State::Open) {
      dropped.swap(outbox_);
      writing_ = false;
      return;
    }
    current_ = std::move(outbox_.front());
    outbox_.pop_front();
  }
  pieces_.clear();
  current_.ForEachPiece(
      [this](const unsigned char* data, size_t size) { pieces_.emplace_back(data, size); });
  // Written or failed, the message has left the queue; after a failure the rest is dropped.
  stream_.async_write(pieces_, [self = this->shared_from_this()](NetworkError error, size_t) {
    self->current_ = {};
    if (error) self->Lose(ReasonFor(error, self->stream_.reason()));
    self->WriteNext();
  });
}

template <class NextLayer>
void WebSocketTransport<NextLayer>::Lose(const std::string& reason) {
  if (!ChangeState(State::Closed)) return;
  DeliverClosed(reason);
  NetworkError ignored;
  boost::beast::get_lowest_layer(stream_).socket().close(ignored);
}

template class WebSocketTransport<TlsStream>;
template class WebSocketTransport<TcpStream>;

}  // namespace Vorn
