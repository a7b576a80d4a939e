#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "KROResult.h"
#include "TlsLayer.h"
#include "Transport.h"

namespace Vorn {

// Opens a connection to a WebSocket URL ("wss://…", or "ws://…" to loopback): TCP, then TLS with
// the server's certificate checked against tls and the URL's host, then the WebSocket handshake,
// all on executor, which must not be this thread's. Waits no longer than timeout. On failure,
// reason says what went wrong, without anything secret in it.
//
// Results: E_INVALIDARG for a URL it does not take; E_HOST_UNREACHABLE when nothing answers or
// nothing serves the path; E_UNTRUSTED_SERVER when TLS fails, such as for a certificate that is
// not trusted or not the host's; E_ABORT past timeout.
HRESULT ConnectWebSocket(const std::string& url, const boost::asio::any_io_executor& executor,
                         const std::shared_ptr<TlsContext>& tls, std::chrono::milliseconds timeout,
                         std::shared_ptr<Transport>& transport, std::string& reason);

}  // namespace Vorn
