/*
 * Accepts TCP connections on one address for the services it is given, on its own I/O thread.
 * Listen builds the TLS context when an identity is given, then opens the acceptor on that thread
 * and starts a chain of accepts. Each accept hands its socket to ServeConnection together with the
 * shared ServedServices, which ServeHypervisor and ServeLogin fill and every connection reads.
 * Close stops accepting and ends the kept connections, and the destructor calls it.
 */
#include "Vorn/ServiceListener.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <future>

#include "IoThread.h"
#include "ServiceAddress.h"
#include "ServiceSession.h"
#include "Vorn/Hypervisor.h"

namespace Vorn {

namespace {

using boost::asio::ip::tcp;

// Runs task on the I/O thread and waits for it.
template <class Task>
auto RunOn(IoThread& io, Task task) {
  // The future is read below before this frame ends, so the reference to packaged stays valid
  // inside the posted lambda; called on the I/O thread itself, this would wait for itself.
  std::packaged_task<decltype(task())()> packaged(std::move(task));
  auto result = packaged.get_future();
  boost::asio::post(io.GetExecutor(), [&packaged] { packaged(); });
  return result.get();
}

void AcceptNext(const std::shared_ptr<tcp::acceptor>& acceptor,
                const std::shared_ptr<ServedServices>& served) {
  acceptor->async_accept([acceptor, served](NetworkError error, tcp::socket socket) {
    // Closing the acceptor aborts the pending accept, which ends the chain; any other error drops
    // only that connection and keeps accepting.
    if (error == boost::asio::error::operation_aborted || !acceptor->is_open()) return;
    if (!error) ServeConnection(std::move(socket), served);
    AcceptNext(acceptor, served);
  });
}

}  // namespace

// The listening socket, used on the I/O thread only.
struct ServiceListener::Door {
  std::shared_ptr<tcp::acceptor> acceptor;
  std::atomic<uint16_t> port{0};
};

ServiceListener::ServiceListener()
    : io_(std::make_unique<IoThread>()),
      served_(std::make_shared<ServedServices>()),
      door_(std::make_unique<Door>()) {}

ServiceListener::~ServiceListener() {
  Close();
}

void ServiceListener::ServeHypervisor(Hypervisor& hypervisor) {
  served_->hypervisor = hypervisor.router_;
}

void ServiceListener::ServeLogin(LoginService& login) {
  served_->login = &login;
}

HRESULT ServiceListener::Listen(const std::string& address, uint16_t port,
                                const std::optional<Identity>& identity) {
  NetworkError error;
  const auto ip = boost::asio::ip::make_address(address, error);
  if (error || (!identity && !ip.is_loopback())) return E_INVALIDARG;
  if (identity && FAILED(MakeServerTlsContext(identity->certificateChainFile,
                                              identity->privateKeyFile, served_->tls))) {
    return E_INVALIDARG;
  }
  return RunOn(*io_, [&]() -> HRESULT {
    if (door_->acceptor) return E_INVALID_STATE;
    auto acceptor = std::make_shared<tcp::acceptor>(io_->GetExecutor());
    const tcp::endpoint endpoint(ip, port);
    NetworkError failed;
    acceptor->open(endpoint.protocol(), failed);
    if (!failed) acceptor->set_option(tcp::acceptor::reuse_address(true), failed);
    if (!failed) acceptor->bind(endpoint, failed);
    if (!failed) acceptor->listen(tcp::socket::max_listen_connections, failed);
    if (failed) return E_FAIL;
    // With port 0 the system picks a port, and the bound endpoint reports it; GetPort reads it
    // from any thread through the atomic.
    door_->port = acceptor->local_endpoint().port();
    door_->acceptor = acceptor;
    AcceptNext(acceptor, served_);
    return S_OK;
  });
}

uint16_t ServiceListener::GetPort() const {
  return door_->port;
}

// The connections end on the I/O thread while it still runs; a second pass through it lets the
// hypervisor hear of every end before the thread goes.
void ServiceListener::Close() {
  RunOn(*io_, [this] {
    if (door_->acceptor) {
      NetworkError ignored;
      door_->acceptor->close(ignored);
    }
    served_->EndAll("the service closed");
    return 0;
  });
  RunOn(*io_, [] { return 0; });
}

}  // namespace Vorn
