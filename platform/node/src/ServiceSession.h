#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "HypervisorRouter.h"
#include "TlsLayer.h"
#include "Transport.h"
#include "Vorn/LoginService.h"

namespace Vorn {

// What a service listener offers its connections, shared with them.
struct ServedServices {
  std::shared_ptr<TlsContext> tls;  // null: plain text
  std::shared_ptr<HypervisorRouter> hypervisor;
  std::atomic<LoginService*> login{nullptr};

  // Keeps connection to be ended by EndAll; false once EndAll ran, and then it is not kept.
  bool Keep(const std::shared_ptr<Transport>& connection);
  void EndAll(const std::string& reason);

 private:
  std::mutex mutex_;
  bool ended_ = false;
  std::vector<std::weak_ptr<Transport>> connections_;
};

// Serves one accepted TCP connection: TLS when the services have it, then HTTP requests until
// one upgrades to a WebSocket on "/hypervisor", whose transport goes to the hypervisor.
void ServeConnection(boost::asio::ip::tcp::socket socket, std::shared_ptr<ServedServices> served);

}  // namespace Vorn
