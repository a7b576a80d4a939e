#pragma once

#include <cstdint>
#include <string>

#include "KROResult.h"

namespace Vorn {

// Where a network connection goes, taken apart from its URL: "wss://host[:port]/path",
// "https://host[:port]/path" and, to loopback hosts only, their plain "ws://" and "http://" forms.
struct ServiceAddress {
  bool secure = true;
  std::string host{};
  uint16_t port = 0;
  // The path and query, "/" when the URL has none.
  std::string target{};

  // "host" or "host:port" as the Host header carries it.
  std::string HostHeader() const;
};

// Names under ".localhost", "localhost" itself and the addresses 127.0.0.0/8 and ::1 are this
// machine; they never go to a name server.
bool IsLoopbackHost(const std::string& host);

// E_INVALIDARG for anything else than the forms above, a plain form to a host that is not
// loopback, or a port outside 1..65535.
HRESULT ParseServiceAddress(const std::string& url, ServiceAddress& address);

}  // namespace Vorn
