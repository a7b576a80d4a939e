/*
 * Makes one blocking HTTPS request on a private io_context. An Exchange chains TCP connect, TLS
 * handshake, write and read, each started from the previous step's completion handler. Each
 * handler holds a shared_ptr to the Exchange, which keeps it alive until the chain ends.
 * HttpsRequest runs the io_context until no work remains, then reads the result that the chain
 * left.
 */
#include "HttpsClient.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <memory>

#include "ServiceAddress.h"
#include "TlsLayer.h"
#include "Vorn/Context.h"

namespace Vorn {

namespace {

namespace http = boost::beast::http;

// The steps of one request, each started by the previous one's completion.
struct Exchange : std::enable_shared_from_this<Exchange> {
  Exchange(boost::asio::io_context& io, TlsContext& tls, ServiceAddress to)
      : stream(io, tls), address(std::move(to)) {}

  void Start(std::chrono::milliseconds timeout) {
    // One deadline, set once on the TCP layer, bounds the whole chain rather than each step.
    boost::beast::get_lowest_layer(stream).expires_after(timeout);
    ConnectTcp(boost::beast::get_lowest_layer(stream), address,
               [self = shared_from_this()](NetworkError error) {
                 if (error) return self->Fail(E_HOST_UNREACHABLE, error);
                 self->Handshake();
               });
  }
  void Handshake() {
    // Sets the stream to expect a certificate for address.host; if that cannot be done, the
    // request fails as untrusted before any handshake.
    if (!ExpectServer(stream, address.host)) return Fail(E_UNTRUSTED_SERVER, {});
    stream.async_handshake(boost::asio::ssl::stream_base::client,
                           [self = shared_from_this()](NetworkError error) {
                             if (error) return self->Fail(E_UNTRUSTED_SERVER, error);
                             self->Write();
                           });
  }
  void Write() {
    http::async_write(stream, request, [self = shared_from_this()](NetworkError error, size_t) {
      if (error) return self->Fail(E_HOST_UNREACHABLE, error);
      self->Read();
    });
  }
  void Read() {
    http::async_read(stream, buffer, reply,
                     [self = shared_from_this()](NetworkError error, size_t) {
                       if (error) return self->Fail(E_HOST_UNREACHABLE, error);
                       // result stays E_FAIL until this point, so only a completed read counts as
                       // success.
                       self->result = S_OK;
                     });
  }
  void Fail(HRESULT failure, const NetworkError& error) {
    // Hitting the deadline in any step reports E_ABORT, whatever the step would have reported.
    result = error == boost::beast::error::timeout ? E_ABORT : failure;
  }

  TlsStream stream;
  const ServiceAddress address;
  http::request<http::string_body> request;
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> reply;
  HRESULT result = E_FAIL;
};

}  // namespace

HRESULT HttpsRequest(bool post, const std::string& url, const std::string& formBody,
                     std::chrono::milliseconds timeout, HttpsResponse& response) {
  ServiceAddress address;
  // A URL that is not HTTPS is refused before any network activity.
  if (!url.starts_with("https://") || FAILED(ParseServiceAddress(url, address))) {
    return E_INVALIDARG;
  }
  std::shared_ptr<TlsContext> tls;
  if (const HRESULT made = MakeClientTlsContext(CertificateAuthorityFileFromEnvironment(), tls);
      FAILED(made)) {
    return made;
  }
  boost::asio::io_context io;
  auto exchange = std::make_shared<Exchange>(io, *tls, address);
  auto& request = exchange->request;
  request.method(post ? http::verb::post : http::verb::get);
  request.target(address.target);
  request.version(11);
  request.set(http::field::host, address.HostHeader());
  // "close" asks the server to end the connection after the reply, since the exchange is used only
  // once.
  request.set(http::field::connection, "close");
  if (post) {
    request.set(http::field::content_type, "application/x-www-form-urlencoded");
    request.body() = formBody;
    request.prepare_payload();
  }
  exchange->Start(timeout);
  // Blocks until the chain ends, by success, failure or deadline, because nothing else is queued
  // on io.
  io.run();
  if (FAILED(exchange->result)) return exchange->result;
  // Any HTTP status, including 4xx and 5xx, is returned with S_OK; the caller judges status.
  response.status = exchange->reply.result_int();
  response.body = exchange->reply.body();
  // Empty when the reply carries no Location.
  response.location = std::string(exchange->reply[http::field::location]);
  return S_OK;
}

}  // namespace Vorn
