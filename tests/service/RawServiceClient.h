#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Vorn/Message.h"
#include "Vorn/MessageCodec.h"

// A client of the service's wire protocol by hand, on its own socket: TCP, TLS trusting
// $VORN_CA_FILE and WebSocket, then node messages encoded as the library does. It reads only when
// asked, so that a test can make a client that stops reading. Each operation runs the client's own
// I/O context for at most its timeout.
class RawServiceClient {
 public:
  using Stream =
      boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;

  // url: "wss://host:port/path" of a service on this machine. receiveBuffer > 0 shrinks the
  // socket's receive buffer, so that a client that stops reading fills it soon.
  explicit RawServiceClient(const std::string& url, int receiveBuffer = 0)
      : tls_(boost::asio::ssl::context::tls_client) {
    const std::size_t hostStart = url.find("://") + 3;
    const std::size_t colon = url.find(':', hostStart);
    const std::size_t slash = url.find('/', colon);
    const std::string host = url.substr(hostStart, colon - hostStart);
    const std::string port = url.substr(colon + 1, slash - colon - 1);
    const std::string path = url.substr(slash);
    boost::system::error_code error;
    if (const char* authorities = std::getenv("VORN_CA_FILE")) {
      tls_.load_verify_file(authorities, error);
    }
    tls_.set_verify_mode(boost::asio::ssl::verify_peer);
    stream_ = std::make_unique<Stream>(io_, tls_);
    auto& socket = boost::beast::get_lowest_layer(*stream_).socket();
    socket.open(boost::asio::ip::tcp::v4(), error);
    if (receiveBuffer > 0) {
      socket.set_option(boost::asio::socket_base::receive_buffer_size(receiveBuffer), error);
    }
    const boost::asio::ip::tcp::endpoint service(boost::asio::ip::make_address("127.0.0.1"),
                                                 static_cast<unsigned short>(std::stoi(port)));
    bool done = false;
    socket.async_connect(service, [&](boost::system::error_code e) { error = e, done = true; });
    if (!Run(done, std::chrono::seconds(20)) || error) return;
    // What the SSL_set_tlsext_host_name macro does, without its C cast.
    SSL_ctrl(stream_->next_layer().native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME,
             TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str()));
    stream_->next_layer().set_verify_callback(boost::asio::ssl::host_name_verification(host));
    done = false;
    stream_->next_layer().async_handshake(
        boost::asio::ssl::stream_base::client,
        [&](boost::system::error_code e) { error = e, done = true; });
    if (!Run(done, std::chrono::seconds(20)) || error) return;
    stream_->binary(true);
    done = false;
    stream_->async_handshake(host + ":" + port, path,
                             [&](boost::system::error_code e) { error = e, done = true; });
    connected_ = Run(done, std::chrono::seconds(20)) && !error;
  }

  bool Connected() const { return connected_; }

  bool Send(const Vorn::Message& message) {
    std::vector<unsigned char> bytes;
    if (!connected_ || FAILED(Vorn::EncodeMessage(message, bytes))) return false;
    boost::system::error_code error;
    bool done = false;
    stream_->async_write(boost::asio::buffer(bytes),
                         [&](boost::system::error_code e, std::size_t) { error = e, done = true; });
    return Run(done, std::chrono::seconds(20)) && !error;
  }

  // The next message, within timeout.
  bool Receive(Vorn::Message& message,
               std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    if (!connected_) return false;
    boost::system::error_code error;
    bool done = false;
    buffer_.clear();
    stream_->async_read(buffer_,
                        [&](boost::system::error_code e, std::size_t) { error = e, done = true; });
    if (!Run(done, timeout) || error) {
      connected_ = false;  // an unfinished read cannot be taken up again
      return false;
    }
    const auto data = static_cast<const unsigned char*>(buffer_.data().data());
    auto bytes = std::make_shared<const std::vector<unsigned char>>(data, data + buffer_.size());
    return SUCCEEDED(Vorn::DecodeMessage(bytes, message));
  }

  // The next message of that kind, others skipped.
  bool ReceiveKind(Vorn::MessageKind kind, Vorn::Message& message,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (!Receive(message, left)) return false;
      if (message.kind == kind) return true;
    }
    return false;
  }

  // Selects a session: the answer, succeeded or not.
  bool Select(const std::string& serverName, const std::string& session, Vorn::Message& answer) {
    return Send({.kind = Vorn::MessageKind::Select,
                 .id = ++lastId_,
                 .serverName = serverName,
                 .identifier = session,
                 .poolName = "RawClients"}) &&
           ReceiveKind(Vorn::MessageKind::SelectAnswer, answer);
  }
  bool Subscribe(std::uint64_t nodeId, const std::string& topic) {
    return Send(
        {.kind = Vorn::MessageKind::Subscribe, .id = ++lastId_, .nodeId = nodeId, .topic = topic});
  }
  bool Call(std::uint64_t nodeId, const std::string& function, const VOZ::Parameters& record) {
    return Send({.kind = Vorn::MessageKind::Call,
                 .id = ++lastId_,
                 .nodeId = nodeId,
                 .function = function,
                 .version = 1,
                 .record = record});
  }

 private:
  // Runs the context until done or the timeout; an operation left unfinished is cancelled by
  // closing the socket.
  bool Run(const bool& done, std::chrono::milliseconds timeout) {
    io_.restart();
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done && std::chrono::steady_clock::now() < end) {
      io_.run_one_until(end);
    }
    if (done) return true;
    boost::system::error_code ignored;
    boost::beast::get_lowest_layer(*stream_).socket().close(ignored);
    io_.restart();
    io_.run_for(std::chrono::seconds(1));
    connected_ = false;
    return false;
  }

  boost::asio::io_context io_;
  boost::asio::ssl::context tls_;
  std::unique_ptr<Stream> stream_;
  boost::beast::flat_buffer buffer_;
  bool connected_ = false;
  std::uint64_t lastId_ = 0;
};
