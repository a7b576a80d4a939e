/*
 * Serves each accepted connection as an HTTP session over TCP or TLS, with one template
 * instantiation per stream type. ServeConnection picks the type from whether ServedServices holds
 * a TLS context. Start runs the handshake, then requests are read, routed and answered one after
 * another until one upgrades to a WebSocket. That WebSocket becomes a transport kept in
 * ServedServices and handed to the hypervisor router. Each pending asynchronous step holds the
 * session through shared_from_this, so the session lives while any step waits, and EndAll later
 * closes every kept transport still alive.
 */
#include "ServiceSession.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <string_view>

#include "CasRestEndpoint.h"
#include "WebSocketTransport.h"

namespace Vorn {

namespace {

namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;

constexpr std::chrono::seconds kRequestTimeout(30);
constexpr std::string_view kHypervisorPath = "/hypervisor";

template <class NextLayer>
class ServiceSession : public std::enable_shared_from_this<ServiceSession<NextLayer>> {
 public:
  static constexpr bool kSecure = std::is_same_v<NextLayer, TlsStream>;

  template <class... StreamArgs>
  explicit ServiceSession(std::shared_ptr<ServedServices> served, StreamArgs&&... args)
      : served_(std::move(served)), stream_(std::forward<StreamArgs>(args)...) {}

  void Start() {
    // The deadline covers the TLS handshake too; ReadRequest sets it again for each request.
    Tcp().expires_after(kRequestTimeout);
    if constexpr (kSecure) {
      stream_.async_handshake(boost::asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](NetworkError error) {
                                if (error) return self->End();
                                self->ReadRequest();
                              });
    } else {
      ReadRequest();
    }
  }

 private:
  TcpStream& Tcp() { return boost::beast::get_lowest_layer(stream_); }

  void ReadRequest() {
    request_ = {};
    Tcp().expires_after(kRequestTimeout);
    http::async_read(stream_, buffer_, request_,
                     [self = this->shared_from_this()](NetworkError error, size_t) {
                       if (error) return self->End();
                       self->Handle();
                     });
  }

  void Handle() {
    const std::string_view target(request_.target().data(), request_.target().size());
    // Routing ignores the query, so "/hypervisor?x=1" matches the hypervisor path.
    const std::string_view path = target.substr(0, target.find('?'));
    if (websocket::is_upgrade(request_)) {
      // An upgrade on another path, or while the hypervisor is not accepting, falls through to the
      // 404 below.
      if (path == kHypervisorPath && served_->hypervisor && served_->hypervisor->IsAccepting()) {
        return Upgrade();
      }
    } else if (LoginService* login = served_->login; login && IsLoginRequest(request_)) {
      NetworkError unknown;
      // When the peer address cannot be read, the login handler gets an empty string instead.
      const auto peer = Tcp().socket().remote_endpoint(unknown);
      return Respond(AnswerLoginRequest(request_, *login, kSecure,
                                        unknown ? std::string() : peer.address().to_string()));
    }
    HttpResponse notFound(http::status::not_found, request_.version());
    notFound.keep_alive(request_.keep_alive());
    notFound.prepare_payload();
    Respond(std::move(notFound));
  }

  void Respond(HttpResponse response) {
    // The response is kept as a member because the write reads from it until it completes.
    response_ = std::move(response);
    http::async_write(stream_, response_,
                      [self = this->shared_from_this()](NetworkError error, size_t) {
                        if (error || !self->response_.keep_alive()) return self->End();
                        self->ReadRequest();
                      });
  }

  void Upgrade() {
    // From here the WebSocket stream's own timeouts, set by WebSocketTransport, bound the
    // connection.
    Tcp().expires_never();
    auto upgraded = std::make_shared<websocket::stream<NextLayer>>(std::move(stream_));
    upgraded->async_accept(request_, [served = served_, upgraded](NetworkError error) {
      if (error) return;
      auto transport = std::make_shared<WebSocketTransport<NextLayer>>(
          std::move(*upgraded), boost::beast::role_type::server);
      // Once EndAll has run, a new transport is closed at once instead of reaching the hypervisor.
      if (!served->Keep(transport)) return transport->Close("the service closed");
      served->hypervisor->Accept(transport);
    });
  }

  void End() {
    NetworkError ignored;
    Tcp().socket().close(ignored);
  }

  const std::shared_ptr<ServedServices> served_;
  NextLayer stream_;
  boost::beast::flat_buffer buffer_;
  HttpRequest request_;
  HttpResponse response_;
};

}  // namespace

bool ServedServices::Keep(const std::shared_ptr<Transport>& connection) {
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  // Expired entries are pruned on each call, so the list holds only connections that were still
  // alive at the last Keep.
  std::erase_if(connections_, [](const auto& kept) { return kept.expired(); });
  connections_.push_back(connection);
  return true;
}

void ServedServices::EndAll(const std::string& reason) {
  std::vector<std::weak_ptr<Transport>> connections;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    // Transports are closed outside the lock; because ended_ is set first, any later Keep refuses.
    connections.swap(connections_);
  }
  for (const auto& kept : connections) {
    if (const auto connection = kept.lock()) connection->Close(reason);
  }
}

void ServeConnection(boost::asio::ip::tcp::socket socket, std::shared_ptr<ServedServices> served) {
  SendWithoutDelay(socket);
  if (served->tls) {
    // The context reference is taken before served is moved, since the order in which the
    // constructor's arguments are evaluated is not fixed.
    auto& tls = *served->tls;
    std::make_shared<ServiceSession<TlsStream>>(std::move(served), std::move(socket), tls)->Start();
  } else {
    std::make_shared<ServiceSession<TcpStream>>(std::move(served), std::move(socket))->Start();
  }
}

}  // namespace Vorn
