/*
 * Keeps tickets in issue order in a list, indexed by ticket in one map and counted per owner in
 * another. Issue, Take and Expire all remove tickets through Forget, which keeps the three
 * structures in step.
 */
#include "TicketStore.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>

namespace Vorn {

TicketStore::TicketStore(std::string prefix, Limits limits)
    : _Prefix(std::move(prefix)), _Limits(limits) {}

HRESULT TicketStore::Issue(const std::string& owner, TimePoint now, std::string& ticket) {
  std::array<unsigned char, 32> random;
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) return E_FAIL;
  static constexpr char kHex[] = "0123456789abcdef";
  ticket = _Prefix;
  for (const unsigned char byte : random) {
    ticket += kHex[byte >> 4];
    ticket += kHex[byte & 15];
  }
  // Expired tickets go first, so they make room before any live ticket is dropped.
  Expire(now);
  if (const auto owned = _Owned.find(owner);
      owned != _Owned.end() && owned->second >= _Limits.perOwner) {
    Forget(std::find_if(_Order.begin(), _Order.end(),
                        [&](const Entry& entry) { return entry.owner == owner; }));
  }
  if (_Tickets.size() >= _Limits.total) Forget(_Order.begin());
  _Order.push_back({ticket, owner, now + _Limits.lifetime});
  _Tickets.emplace(ticket, std::prev(_Order.end()));
  ++_Owned[owner];
  return S_OK;
}

bool TicketStore::Find(const std::string& ticket, TimePoint now, std::string& owner) {
  Expire(now);
  const auto found = _Tickets.find(ticket);
  if (found == _Tickets.end()) return false;
  owner = found->second->owner;
  return true;
}

bool TicketStore::Take(const std::string& ticket, TimePoint now, std::string& owner) {
  if (!Find(ticket, now, owner)) return false;
  // Find has just succeeded, so the ticket is in the map.
  Forget(_Tickets.at(ticket));
  return true;
}

void TicketStore::Expire(TimePoint now) {
  while (!_Order.empty() && _Order.front().expires <= now) Forget(_Order.begin());
}

void TicketStore::Forget(Order::iterator entry) {
  // An owner's count is erased when it reaches zero, so _Owned holds only owners with live
  // tickets.
  if (const auto owned = _Owned.find(entry->owner); owned != _Owned.end() && --owned->second == 0) {
    _Owned.erase(owned);
  }
  _Tickets.erase(entry->ticket);
  _Order.erase(entry);
}

}  // namespace Vorn
