/*
 * Answers whether anything accepts a TCP connection at the host and port of a service URL within a
 * timeout. ParseEndpoint splits the URL into host and port. SomethingListensAt resolves them with
 * getaddrinfo and hands each address to Connects, stopping at the first one that connects. A URL
 * it cannot parse counts as listening; a name that does not resolve, or addresses that all refuse
 * or time out, count as not.
 */
#include "ListeningProbe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

struct Endpoint {
  std::string host;
  std::string port;
};

bool ParseEndpoint(const std::string& url, Endpoint& endpoint) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  const std::string name = url.substr(0, scheme);
  const std::size_t start = scheme + 3;
  // With no slash, find gives npos and min turns it into the string's end.
  const std::size_t end = std::min(url.find('/', start), url.size());
  const std::string authority = url.substr(start, end - start);
  std::size_t portColon = authority.rfind(':');
  if (!authority.empty() && authority.front() == '[') {  // [v6 address]:port
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    endpoint.host = authority.substr(1, close - 1);
    portColon = authority.size() > close + 1 && authority[close + 1] == ':' ? close + 1
                                                                           : std::string::npos;
  } else {
    // With no colon, portColon is npos and substr takes the whole authority.
    endpoint.host = authority.substr(0, portColon);
  }
  endpoint.port = portColon != std::string::npos ? authority.substr(portColon + 1)
                  : name == "ws"                 ? "80"
                                                 : "443";
  return !endpoint.host.empty() && !endpoint.port.empty();
}

// The non-blocking socket makes connect return at once with EINPROGRESS. Poll then waits up to the
// timeout for it to become writable. Writable also means a failed connect, so SO_ERROR decides.
// The socket is closed either way.
bool Connects(const addrinfo& address, std::chrono::milliseconds timeout) {
  const int socket =
      ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket < 0) return false;
  bool connected = ::connect(socket, address.ai_addr, address.ai_addrlen) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd writable{socket, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    connected = ::poll(&writable, 1, static_cast<int>(timeout.count())) == 1 &&
                ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  ::close(socket);
  return connected;
}

}  // namespace

bool SomethingListensAt(const std::string& serviceUrl, std::chrono::milliseconds timeout) {
  Endpoint endpoint;
  // Unreadable means undecidable, so the caller is not told that nothing listens.
  if (!ParseEndpoint(serviceUrl, endpoint)) return true;
  addrinfo hints{};
  // ai_family stays 0, so both IPv4 and IPv6 results come back.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found) != 0) {
    return false;
  }
  // Frees the list on every return, including the early one inside the loop.
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
  for (const addrinfo* address = found; address; address = address->ai_next) {
    if (Connects(*address, timeout)) return true;
  }
  return false;
}
