#pragma once

#include <chrono>
#include <list>
#include <string>
#include <unordered_map>

#include "KROResult.h"

namespace Vorn {

// Tickets of one kind, each for an owner, good for a fixed lifetime from its issue and bounded in
// number: an owner's oldest ticket, or the oldest of all, makes room for a new one, so memory
// stays bounded whoever asks. Not thread-safe: its owner locks.
class TicketStore {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Limits {
    std::chrono::steady_clock::duration lifetime;
    size_t perOwner;
    size_t total;
  };

  TicketStore(std::string prefix, Limits limits);

  // The prefix then 32 random bytes (OpenSSL) in hex. E_FAIL without randomness.
  HRESULT Issue(const std::string& owner, TimePoint now, std::string& ticket);
  // The owner of a ticket still alive; false when unknown or expired.
  bool Find(const std::string& ticket, TimePoint now, std::string& owner);
  // As Find, and the ticket is good no more.
  bool Take(const std::string& ticket, TimePoint now, std::string& owner);

 private:
  struct Entry {
    std::string ticket;
    std::string owner;
    TimePoint expires;
  };
  using Order = std::list<Entry>;

  void Expire(TimePoint now);
  void Forget(Order::iterator entry);

  const std::string _Prefix;
  const Limits _Limits;
  Order _Order;  // oldest first: one lifetime for all, so also the first to expire first
  std::unordered_map<std::string, Order::iterator> _Tickets;
  std::unordered_map<std::string, size_t> _Owned;
};

}  // namespace Vorn
