#pragma once

#include <chrono>
#include <string>
#include <unordered_map>

namespace Vorn {

// Slows password guessing down for one kind of key (a login, or a remote address): once a key
// has failed `failures` times, each failure no further apart than `window` from the previous,
// its attempts are refused for a back-off that doubles with every further failure, up to
// `longestBackOff`. A success forgets the key. At most `tracked` keys are kept: the stale go
// first, then the one that failed longest ago. Not thread-safe: its owner locks.
class LoginThrottle {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;
  struct Limits {
    unsigned failures;
    Duration window;
    Duration firstBackOff;
    Duration longestBackOff;
    size_t tracked;
  };

  explicit LoginThrottle(Limits limits) : _Limits(limits) {}

  bool Allows(const std::string& key, TimePoint now) const;
  void Failed(const std::string& key, TimePoint now);
  void Succeeded(const std::string& key) { _Records.erase(key); }

 private:
  struct Record {
    unsigned failures = 0;
    TimePoint last;
    TimePoint refusedUntil;
  };

  void MakeRoom(TimePoint now);

  const Limits _Limits;
  std::unordered_map<std::string, Record> _Records;
};

}  // namespace Vorn
