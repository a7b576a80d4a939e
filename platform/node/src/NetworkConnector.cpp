#include "NetworkConnector.h"

#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <future>
#include <optional>

#include "ServiceAddress.h"
#include "Vorn/Context.h"
#include "WebSocketTransport.h"

namespace Vorn {

namespace {

namespace websocket = boost::beast::websocket;

// How an attempt ended: a transport, or a result and its reason.
struct Outcome {
  HRESULT result = S_OK;
  std::string reason{};
  std::shared_ptr<Transport> transport{};
};
using Failure = Outcome;

// A timeout becomes E_ABORT, and TLS errors, a truncated stream among them, become
// E_UNTRUSTED_SERVER. Anything else becomes E_HOST_UNREACHABLE. The reason names the step, as in
// "connect: " followed by the error's message.
Failure FailureOf(const char* step, const NetworkError& error) {
  HRESULT result = E_HOST_UNREACHABLE;
  if (error == boost::beast::error::timeout) {
    result = E_ABORT;
  } else if (error.category() == boost::asio::error::get_ssl_category() ||
             error == boost::asio::ssl::error::stream_truncated) {
    result = E_UNTRUSTED_SERVER;
  }
  return {.result = result, .reason = std::string(step) + ": " + error.message()};
}

// One attempt: the stream being built, shared by the steps that run one after the other on the
// I/O thread, and the outcome the caller waits for.
template <class NextLayer>
struct Attempt : std::enable_shared_from_this<Attempt<NextLayer>> {
  using Stream = websocket::stream<NextLayer>;

  template <class... Args>
  Attempt(ServiceAddress to, std::chrono::milliseconds bound, Args&&... args)
      : address(std::move(to)), timeout(bound), stream(std::forward<Args>(args)...) {}

  void Start() {
    auto& tcp = boost::beast::get_lowest_layer(stream);
    // This deadline covers the TCP connect and the TLS handshake; Upgrade clears it.
    tcp.expires_after(timeout);
    ConnectTcp(tcp, address, [self = this->shared_from_this()](NetworkError error) {
      if (error) return self->Finish(FailureOf("connect", error));
      self->SecureChannel();
    });
  }

  void SecureChannel() {
    // Chosen at compile time: a plain TCP stream goes straight to the upgrade.
    if constexpr (std::is_same_v<NextLayer, TlsStream>) {
      // If the expected server name cannot be set, the attempt ends before any handshake.
      if (!ExpectServer(stream.next_layer(), address.host)) {
        return Finish(
            Failure{.result = E_UNTRUSTED_SERVER, .reason = "TLS: cannot name the server"});
      }
      stream.next_layer().async_handshake(
          boost::asio::ssl::stream_base::client,
          [self = this->shared_from_this()](NetworkError error) {
            if (error) return self->Finish(FailureOf("TLS handshake", error));
            self->Upgrade();
          });
    } else {
      Upgrade();
    }
  }

  void Upgrade() {
    // The lowest layer's deadline is cleared so it cannot cut the connection later. The
    // WebSocket's suggested client timeouts apply instead, with its handshake bounded by the same
    // timeout.
    boost::beast::get_lowest_layer(stream).expires_never();
    auto timeouts = websocket::stream_base::timeout::suggested(boost::beast::role_type::client);
    timeouts.handshake_timeout = timeout;
    stream.set_option(timeouts);
    stream.async_handshake(address.HostHeader(), address.target,
                           [self = this->shared_from_this()](NetworkError error) {
                             if (error) return self->Finish(FailureOf("WebSocket upgrade", error));
                             self->Finish(std::nullopt);
                           });
  }

  void Finish(std::optional<Failure> failure) {
    // Every path through the steps ends in exactly one Finish, since a promise can be set only
    // once.
    if (failure) return outcome.set_value(std::move(*failure));
    // The stream is moved into the transport, so the Attempt holds nothing usable afterwards.
    outcome.set_value({.transport = std::make_shared<WebSocketTransport<NextLayer>>(
                           std::move(stream), boost::beast::role_type::client)});
  }

  const ServiceAddress address;
  const std::chrono::milliseconds timeout;
  Stream stream;
  std::promise<Outcome> outcome;
};

template <class NextLayer, class... StreamArgs>
HRESULT Run(const ServiceAddress& address, std::chrono::milliseconds timeout,
            std::shared_ptr<Transport>& transport, std::string& reason, StreamArgs&&... args) {
  auto attempt =
      std::make_shared<Attempt<NextLayer>>(address, timeout, std::forward<StreamArgs>(args)...);
  auto outcome = attempt->outcome.get_future();
  // Start is posted so that every step runs on the stream's executor.
  boost::asio::post(attempt->stream.get_executor(), [attempt] { attempt->Start(); });
  // From here only the pending handlers keep the Attempt alive. If the loop drops them unrun, the
  // promise is destroyed unset and get throws future_error. Because get blocks, calling this on
  // the executor's own thread would wait forever.
  attempt.reset();
  try {
    Outcome ended = outcome.get();
    transport = std::move(ended.transport);
    reason = std::move(ended.reason);
    return ended.result;
  } catch (const std::future_error&) {  // the I/O thread stopped first
    reason = "the connection's thread stopped";
    return E_ABORT;
  }
}

}  // namespace

HRESULT ConnectWebSocket(const std::string& url, const boost::asio::any_io_executor& executor,
                         const std::shared_ptr<TlsContext>& tls, std::chrono::milliseconds timeout,
                         std::shared_ptr<Transport>& transport, std::string& reason) {
  ServiceAddress address;
  // Only these two schemes pass; ParseServiceAddress then decides whether the address is
  // acceptable.
  const bool webSocket = url.starts_with("wss://") || url.starts_with("ws://");
  if (!webSocket || FAILED(ParseServiceAddress(url, address))) {
    reason = "not a wss:// address, nor a ws:// one to this machine";
    return E_INVALIDARG;
  }
  // tls is dereferenced only for wss.
  if (!address.secure) return Run<TcpStream>(address, timeout, transport, reason, executor);
  return Run<TlsStream>(address, timeout, transport, reason, executor, *tls);
}

}  // namespace Vorn
