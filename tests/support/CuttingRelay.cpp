/*
 * Relays TCP on loopback: a listener on a port the system picks, an acceptor thread that opens a
 * matching connection to the server for each client, and two pump threads per connection copying
 * bytes each way. Only the server-to-client pump counts down bytesBeforeCut_ while armed; the pump
 * that reaches zero writes exactly the bytes left, then shuts down every socket and wakes
 * WaitForCut. mutex_ guards connections_, the arming fields and cut_; the destructor stops
 * accepting first, cuts all, then joins and closes.
 */
#include "CuttingRelay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace TestSupport {

namespace {

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

bool WriteAll(int socket, const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::send(socket, bytes, size, MSG_NOSIGNAL);
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

// Binding port 0 lets the kernel choose a free port, which getsockname reads back into port_; on
// failure no thread starts and Port() stays 0.
CuttingRelay::CuttingRelay(std::uint16_t serverPort) : serverPort_(serverPort) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "the relay cannot listen";
    return;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

CuttingRelay::~CuttingRelay() {
  // shutdown, unlike close, wakes the acceptor blocked in accept4, which then gets -1 and returns,
  // so the join below ends.
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);  // ends accept()
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    // Shutting down both sockets of every connection makes each pump's recv end, so the joins that
    // follow finish; with the acceptor joined, no connection is added any more.
    CutAll();
  }
  for (Connection& connection : connections_) {
    connection.toServer.join();
    connection.toClient.join();
    ::close(connection.client);
    ::close(connection.server);
  }
  if (listener_ >= 0) ::close(listener_);
}

void CuttingRelay::Accept() {
  for (;;) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(serverPort_);
    // A client whose server cannot be reached is closed at once and never recorded.
    if (server < 0 ||
        ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(client);
      if (server >= 0) ::close(server);
      continue;
    }
    std::lock_guard lock(mutex_);
    // std::list keeps each Connection at a fixed address as more are added, which the pump threads
    // need since they hold it by reference.
    Connection& connection = connections_.emplace_back();
    connection.client = client;
    connection.server = server;
    connection.toServer = std::thread([this, &connection] { Pump(connection, false); });
    connection.toClient = std::thread([this, &connection] { Pump(connection, true); });
  }
}

void CuttingRelay::Pump(Connection& connection, bool towardsClient) {
  const int from = towardsClient ? connection.server : connection.client;
  const int to = towardsClient ? connection.client : connection.server;
  std::array<unsigned char, 64 * 1024> buffer;
  for (;;) {
    const ssize_t received = ::recv(from, buffer.data(), buffer.size(), 0);
    if (received <= 0) break;
    std::size_t passed = static_cast<std::size_t>(received);
    bool cutHere = false;
    if (towardsClient) {
      std::lock_guard lock(mutex_);
      if (armed_) {
        // With 65536 bytes received and 100 left, only 100 are written and the rest of the chunk
        // is dropped, leaving 0; armed with 0, the first chunk passes nothing and cuts at once.
        passed = std::min(passed, bytesBeforeCut_);
        bytesBeforeCut_ -= passed;
        cutHere = bytesBeforeCut_ == 0;
      }
    }
    if (!WriteAll(to, buffer.data(), passed)) break;
    // The cut comes after the write, so the client gets every byte before it; CutAll disarms, so
    // later connections are carried whole, and the SHUT_WR below is not needed because every
    // socket is already shut.
    if (cutHere) {
      std::lock_guard lock(mutex_);
      CutAll();
      return;
    }
  }
  // One side ended: the other learns it as it would without a relay.
  ::shutdown(to, SHUT_WR);
}

void CuttingRelay::CutAll() {
  for (Connection& connection : connections_) {
    ::shutdown(connection.client, SHUT_RDWR);
    ::shutdown(connection.server, SHUT_RDWR);
  }
  // Only an armed cut sets cut_ and wakes waiters; the destructor's call when unarmed just shuts
  // the sockets.
  if (armed_) {
    armed_ = false;
    cut_ = true;
    cutDone_.notify_all();
  }
}

// Resetting cut_ makes WaitForCut wait for this cut, not an earlier one; the count is shared by
// all connections, starting with the next chunk any server side sends.
void CuttingRelay::CutAfter(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  armed_ = true;
  cut_ = false;
  bytesBeforeCut_ = bytes;
}

// The predicate is checked before waiting, so a cut that already happened returns true at once.
bool CuttingRelay::WaitForCut(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cutDone_.wait_for(lock, timeout, [this] { return cut_; });
}

}  // namespace TestSupport
