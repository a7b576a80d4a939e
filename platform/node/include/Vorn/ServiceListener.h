#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "KROResult.h"

namespace Vorn {

class Hypervisor;
class LoginService;
struct ServedServices;
class IoThread;

// The network door of a rendering service: one TCP port, over TLS unless it serves only this
// machine. WebSocket upgrades on the path "/hypervisor" become connections of the hypervisor
// (clients, and node servers of other processes that join it); CAS REST requests ("/v1/tickets",
// "/validate") go to the login service; anything else is answered 404. Its connections run on an
// I/O thread of its own.
class ServiceListener {
 public:
  // PEM files: the server's certificate chain and its private key.
  struct Identity {
    std::string certificateChainFile;
    std::string privateKeyFile;
  };

  ServiceListener();
  ServiceListener(const ServiceListener&) = delete;
  ServiceListener& operator=(const ServiceListener&) = delete;
  ~ServiceListener();

  // Before Listen. The hypervisor may go first: its connections then end.
  void ServeHypervisor(Hypervisor& hypervisor);
  // At any time; the login service outlives the listener.
  void ServeLogin(LoginService& login);

  // Listens on address ("127.0.0.1", "::", ...) and port, 0 for any free one (see GetPort).
  // With an identity, over TLS; without, in plain text, which only a loopback address may take.
  // E_INVALIDARG for a bad address or identity, E_INVALID_STATE when listening already, E_FAIL
  // when the port cannot be had.
  HRESULT Listen(const std::string& address, uint16_t port,
                 const std::optional<Identity>& identity);
  uint16_t GetPort() const;
  // Stops listening and ends every connection it accepted. Listening again is not possible.
  void Close();

 private:
  struct Door;

  const std::unique_ptr<IoThread> io_;
  const std::shared_ptr<ServedServices> served_;
  const std::unique_ptr<Door> door_;
};

}  // namespace Vorn
