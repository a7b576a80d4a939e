#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <functional>

#include "ServiceAddress.h"

namespace Vorn {

using TcpStream = boost::beast::tcp_stream;
using NetworkError = boost::system::error_code;
using CompletionHandler = std::function<void(NetworkError error)>;

// The bottom layer of a connection: a TCP stream to the address's host and port. Loopback names
// go straight to 127.0.0.1 (or ::1) without asking a name server; other names are resolved. The
// stream's own deadline bounds the whole attempt.
void ConnectTcp(TcpStream& stream, const ServiceAddress& address, CompletionHandler done);

// Turns Nagle's algorithm off on an accepted or connected socket.
void SendWithoutDelay(boost::asio::ip::tcp::socket& socket);

}  // namespace Vorn
