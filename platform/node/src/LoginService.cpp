/*
 * Keeps password hashes by login and issues CAS-style tickets. A correct password gets a
 * ticket-granting ticket, a live ticket-granting ticket gets service tickets, and each service
 * ticket can be validated once. Failed logins are throttled per login and, when an address is
 * given, per address as well. _UsersMutex guards the hashes and both throttles, and _TicketsMutex
 * guards both ticket stores; CreateTicketGrantingTicket takes them in that order. A process-wide
 * registry maps a URL to the service listening there, and the destructor removes that entry.
 */
#include "Vorn/LoginService.h"

#include <utility>

#include "LoginThrottle.h"
#include "PasswordHash.h"
#include "TicketStore.h"
#include "UsersFile.h"

namespace Vorn {

namespace {

LoginThrottle::Limits ThrottleLimits(const LoginService::Settings& settings) {
  return {settings.failuresBeforeBackOff, settings.failureWindow, settings.firstBackOff,
          settings.longestBackOff, settings.limit};
}

}  // namespace

// A function-local static, built on first use, so it exists before any service registers or
// unregisters.
std::mutex& LoginService::RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, LoginService*>& LoginService::Registry() {
  static std::map<std::string, LoginService*> registry;
  return registry;
}

LoginService::LoginService() : LoginService(Settings{}) {}

// Both throttles get the same limits, each tracking at most _Settings.limit keys. Service tickets
// pass limit where ticket-granting tickets pass ticketGrantingTicketsPerUser.
LoginService::LoginService(Settings settings)
    : _Settings(std::move(settings)),
      _UserFailures(std::make_unique<LoginThrottle>(ThrottleLimits(_Settings))),
      _AddressFailures(std::make_unique<LoginThrottle>(ThrottleLimits(_Settings))),
      _TicketGrantingTickets(std::make_unique<TicketStore>(
          "TGT-", TicketStore::Limits{_Settings.ticketGrantingTicketLifetime,
                                      _Settings.ticketGrantingTicketsPerUser, _Settings.limit})),
      _ServiceTickets(std::make_unique<TicketStore>(
          "ST-",
          TicketStore::Limits{_Settings.serviceTicketLifetime, _Settings.limit, _Settings.limit})) {
}

// The entry is erased only when ListenInProcess succeeded, since that is the only place _Url
// becomes non-empty.
LoginService::~LoginService() {
  std::lock_guard lock(RegistryMutex());
  if (!_Url.empty()) Registry().erase(_Url);
}

HRESULT LoginService::AddUser(const std::string& login, const std::string& password) {
  std::string hash;
  // The password is hashed before the lock is taken, so a slow hash does not hold up logins. An
  // existing login's hash is replaced.
  if (FAILED(PasswordHash::Make(password, _Settings.passwordCost, hash))) return E_FAIL;
  std::lock_guard lock(_UsersMutex);
  _Hashes.insert_or_assign(login, std::move(hash));
  return S_OK;
}

HRESULT LoginService::LoadUsers(const std::string& path, std::string& error) {
  std::map<std::string, std::string> users;
  if (const HRESULT read = UsersFile::Read(path, users, error); FAILED(read)) return read;
  std::lock_guard lock(_UsersMutex);
  // Users in the file replace any with the same login; users not in the file are kept.
  for (auto& [login, hash] : users) _Hashes.insert_or_assign(login, std::move(hash));
  return S_OK;
}

// Writes only to the file, hashed with the given cost. _Hashes is not touched, so a running
// service learns of the user only through AddUser or LoadUsers.
HRESULT LoginService::SaveUser(const std::string& path, const std::string& login,
                               const std::string& password, const PasswordCost& cost,
                               std::string& error) {
  std::string hash;
  if (FAILED(PasswordHash::Make(password, cost, hash))) {
    error = "cannot hash the password";
    return E_FAIL;
  }
  return UsersFile::Write(path, login, hash, error);
}

HRESULT LoginService::ListenInProcess(const std::string& url) {
  std::lock_guard lock(RegistryMutex());
  // Refused in three cases: an empty URL, a service that already listens somewhere, or a URL
  // already held by another service.
  if (url.empty() || !_Url.empty() || !Registry().emplace(url, this).second) return E_INVALIDARG;
  _Url = url;
  return S_OK;
}

HRESULT LoginService::CreateTicketGrantingTicket(const std::string& login,
                                                 const std::string& password,
                                                 std::string& ticketGrantingTicket,
                                                 const std::string& address) {
  std::lock_guard lock(_UsersMutex);
  const auto now = _Settings.clock();
  // An empty address means the address is unknown: it is neither checked nor counted.
  const bool knownAddress = !address.empty();
  // A key that is backing off is refused before any password check, so these attempts cost no
  // hashing and add no failures.
  if (!_UserFailures->Allows(login, now) ||
      (knownAddress && !_AddressFailures->Allows(address, now))) {
    return kBackedOff;
  }
  const auto user = _Hashes.find(login);
  bool right = false;
  if (user != _Hashes.end()) {
    right = SUCCEEDED(PasswordHash::Check(password, user->second));
  } else if (!_Hashes.empty()) {
    // An unknown user costs a check too, so that the time taken does not tell who exists.
    PasswordHash::Check(password, _Hashes.begin()->second);
  }
  if (!right) {
    _UserFailures->Failed(login, now);
    if (knownAddress) _AddressFailures->Failed(address, now);
    return E_ACCESSDENIED;
  }
  // A success forgets earlier failures for both the login and the address.
  _UserFailures->Succeeded(login);
  if (knownAddress) _AddressFailures->Succeeded(address);
  std::lock_guard tickets(_TicketsMutex);
  // Read again: the check took its time, and other threads issued tickets meanwhile.
  return _TicketGrantingTickets->Issue(login, _Settings.clock(), ticketGrantingTicket);
}

HRESULT LoginService::CreateServiceTicket(const std::string& ticketGrantingTicket,
                                          const std::string& service, std::string& serviceTicket) {
  std::lock_guard lock(_TicketsMutex);
  const auto now = _Settings.clock();
  std::string login;
  // The login found is not used here; all that matters is that the ticket-granting ticket is still
  // live.
  if (!_TicketGrantingTickets->Find(ticketGrantingTicket, now, login)) return E_ACCESSDENIED;
  // Service tickets are kept under the service name, which ValidateServiceTicket later compares.
  return _ServiceTickets->Issue(service, now, serviceTicket);
}

bool LoginService::ValidateServiceTicket(const std::string& serviceTicket,
                                         const std::string& service) {
  std::lock_guard lock(_TicketsMutex);
  std::string madeFor;
  // Taken whatever the service: a ticket shown to the wrong one may have been stolen.
  return _ServiceTickets->Take(serviceTicket, _Settings.clock(), madeFor) && madeFor == service;
}

}  // namespace Vorn
