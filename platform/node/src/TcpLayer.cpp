/*
 * Opens the TCP layer of outgoing connections and turns off Nagle's algorithm on sockets.
 * ConnectTcp wraps the caller's handler so that a connected socket sends without delay. It then
 * connects straight to loopback for localhost names, straight to a literal address, or through the
 * resolver for any other name.
 */
#include "TcpLayer.h"

#include <boost/asio/ip/tcp.hpp>

#include <memory>

namespace Vorn {

namespace {

using boost::asio::ip::tcp;

bool IsLoopbackName(const std::string& host) {
  return host == "localhost" || host.ends_with(".localhost");
}

}  // namespace

// Messages are written whole, so the kernel need not hold small ones back for coalescing: calls
// and their answers go out at once.
void SendWithoutDelay(tcp::socket& socket) {
  NetworkError ignored;
  socket.set_option(tcp::no_delay(true), ignored);
}

void ConnectTcp(TcpStream& stream, const ServiceAddress& address, CompletionHandler done) {
  // The stream is captured by reference, so it must outlive the whole attempt.
  done = [&stream, done = std::move(done)](NetworkError error) {
    if (!error) SendWithoutDelay(stream.socket());
    done(error);
  };
  if (IsLoopbackName(address.host)) {
    stream.async_connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), address.port),
                         std::move(done));
    return;
  }
  boost::system::error_code error;
  const auto literal = boost::asio::ip::make_address(address.host, error);
  if (!error) {
    stream.async_connect(tcp::endpoint(literal, address.port), std::move(done));
    return;
  }
  // The resolver is captured by its own handler, which keeps it alive until resolution ends.
  auto resolver = std::make_shared<tcp::resolver>(stream.get_executor());
  resolver->async_resolve(
      address.host, std::to_string(address.port),
      [&stream, resolver, done = std::move(done)](NetworkError resolved,
                                                  const tcp::resolver::results_type& results) {
        if (resolved) return done(resolved);
        stream.async_connect(
            results, [done](NetworkError connected, const tcp::endpoint&) { done(connected); });
      });
}

}  // namespace Vorn
