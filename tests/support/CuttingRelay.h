#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

namespace TestSupport {

// A TCP relay on 127.0.0.1 in front of a server on 127.0.0.1, which cuts the connections it
// carries at a chosen byte of what the server sends: the client gets the bytes before it, then
// the end of its connection, as if the network broke there. It carries TLS untouched, so the
// client keeps the server's name and certificate. Connections made after a cut are carried whole.
class CuttingRelay {
 public:
  explicit CuttingRelay(std::uint16_t serverPort);
  CuttingRelay(const CuttingRelay&) = delete;
  CuttingRelay& operator=(const CuttingRelay&) = delete;
  ~CuttingRelay();

  std::uint16_t Port() const { return port_; }
  // Cuts every connection once `bytes` more bytes went from the server to the client.
  void CutAfter(std::size_t bytes);
  // Whether the cut armed by CutAfter happened within timeout.
  bool WaitForCut(std::chrono::milliseconds timeout);

 private:
  struct Connection {
    int client = -1;
    int server = -1;
    std::thread toServer;
    std::thread toClient;
  };
  void Accept();
  void Pump(Connection& connection, bool towardsClient);
  // Under mutex_.
  void CutAll();

  const std::uint16_t serverPort_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable cutDone_;
  std::list<Connection> connections_;
  bool armed_ = false;
  std::size_t bytesBeforeCut_ = 0;
  bool cut_ = false;
};

}  // namespace TestSupport
