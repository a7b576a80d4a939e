#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "KROResult.h"

namespace Vorn {

class LoginThrottle;
class TicketStore;

// The cost of a password hash (scrypt's N, r and p). The default takes some 32 MiB and a tenth
// of a second; tests use less.
struct PasswordCost {
  std::uint64_t n = 1u << 15;
  std::uint64_t r = 8;
  std::uint64_t p = 1;
};

// A central authentication service: users log in with their password for a ticket-granting
// ticket, which buys one-time service tickets that a service validates. Reachable in this process
// by the exact URL it listens at, and over HTTPS, in the CAS REST protocol, through a
// ServiceListener that serves it.
//
// Passwords are kept as salted scrypt hashes, never in the clear. Tickets are 256 random bits
// (OpenSSL); a service ticket is good once and for a minute, a ticket-granting ticket for eight
// hours from the login; a user holds at most 16 of them, the service 10000 of each kind, the
// oldest making room. After 5 failed logins of a user, or from an address, each no more than 15
// minutes after the previous, logins of that user (from that address) are refused for 30 s, the
// back-off doubling with every further failure up to 15 minutes; a success forgets the failures.
class LoginService {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  struct Settings {
    Clock clock = std::chrono::steady_clock::now;
    PasswordCost passwordCost;  // of AddUser's hashes
    std::chrono::seconds serviceTicketLifetime{60};
    std::chrono::seconds ticketGrantingTicketLifetime{8 * 3600};
    size_t ticketGrantingTicketsPerUser = 16;
    // Of each kind of ticket, and of the users and of the addresses whose failures are counted.
    size_t limit = 10000;
    unsigned failuresBeforeBackOff = 5;
    std::chrono::seconds failureWindow{15 * 60};
    std::chrono::seconds firstBackOff{30};
    std::chrono::seconds longestBackOff{15 * 60};
  };
  // Logins refused unchecked while their user or address backs off (HTTP 429 over CAS REST).
  // LoginClient reports it as E_ACCESSDENIED, as over HTTPS.
  static constexpr HRESULT kBackedOff = static_cast<HRESULT>(0x80070775u);

  LoginService();
  explicit LoginService(Settings settings);
  LoginService(const LoginService&) = delete;
  LoginService& operator=(const LoginService&) = delete;
  ~LoginService();

  // Keeps a hash of password at the settings' cost. E_FAIL when it cannot be made.
  HRESULT AddUser(const std::string& login, const std::string& password);
  // Adds the users of a text file, one "login:scrypt$N$r$p$SALT$HASH" a line (salt and hash in
  // base64, as SaveUser writes them); empty lines and lines starting with '#' are skipped.
  // E_INVALIDARG when the file cannot be read or a line is not such, a plain "login:password"
  // line included; then no user of it is added and error names the line.
  HRESULT LoadUsers(const std::string& path, std::string& error);
  // Gives login a fresh hash of password in the users file at path, replacing its line or
  // appending one; the file is replaced whole (temporary file renamed over it), mode 0600.
  // E_INVALIDARG for a login that is empty or holds a colon or a line break, E_FAIL when the file
  // cannot be read or written; error says why.
  static HRESULT SaveUser(const std::string& path, const std::string& login,
                          const std::string& password, const PasswordCost& cost,
                          std::string& error);
  // E_INVALIDARG when url is empty or taken.
  HRESULT ListenInProcess(const std::string& url);

  // E_ACCESSDENIED for an unknown user or a wrong password, kBackedOff while the user or the
  // address (the client's, when known) backs off.
  HRESULT CreateTicketGrantingTicket(const std::string& login, const std::string& password,
                                     std::string& ticketGrantingTicket,
                                     const std::string& address = {});
  // E_ACCESSDENIED for an unknown or expired ticket-granting ticket.
  HRESULT CreateServiceTicket(const std::string& ticketGrantingTicket, const std::string& service,
                              std::string& serviceTicket);
  // A service ticket is good once, for the service it was made for, until it expires.
  bool ValidateServiceTicket(const std::string& serviceTicket, const std::string& service);

  // Runs `use` on the service listening at `url` while it cannot go away; false when none.
  template <class Use>
  static bool WithInProcess(const std::string& url, Use use);

 private:
  static std::mutex& RegistryMutex();
  static std::map<std::string, LoginService*>& Registry();

  const Settings _Settings;
  std::string _Url;
  // Held through a whole password check: checks run one at a time, so guesses made in parallel
  // are throttled as if in a row, and scrypt's memory is taken once.
  std::mutex _UsersMutex;
  std::map<std::string, std::string> _Hashes;  // login → PasswordHash
  std::unique_ptr<LoginThrottle> _UserFailures;
  std::unique_ptr<LoginThrottle> _AddressFailures;
  std::mutex _TicketsMutex;
  std::unique_ptr<TicketStore> _TicketGrantingTickets;  // ticket → login
  std::unique_ptr<TicketStore> _ServiceTickets;         // ticket → service
};

template <class Use>
bool LoginService::WithInProcess(const std::string& url, Use use) {
  std::lock_guard lock(RegistryMutex());
  const auto found = Registry().find(url);
  if (found == Registry().end()) return false;
  use(*found->second);
  return true;
}

}  // namespace Vorn
