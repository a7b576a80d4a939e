/*
 * Keeps one record per key: a failure count, the time of the last failure and a refusal deadline.
 * Failed restarts the count once the previous failure is at least a window old. At or past the
 * threshold, it sets a back-off that doubles with each further failure.
 */
#include "LoginThrottle.h"

#include <algorithm>

namespace Vorn {

bool LoginThrottle::Allows(const std::string& key, TimePoint now) const {
  const auto found = _Records.find(key);
  return found == _Records.end() || now >= found->second.refusedUntil;
}

void LoginThrottle::Failed(const std::string& key, TimePoint now) {
  // Room is made only when a new key is about to be added; a key already tracked never evicts
  // another.
  if (!_Records.contains(key)) MakeRoom(now);
  const auto [found, added] = _Records.try_emplace(key);
  Record& record = found->second;
  if (!added && now - record.last >= _Limits.window) record.failures = 0;
  ++record.failures;
  record.last = now;
  if (record.failures < _Limits.failures) return;
  Duration backOff = _Limits.firstBackOff;
  // With failures 3 and firstBackOff 1 s, the third failure refuses for 1 s, the fourth for 2 s
  // and the fifth for 4 s. The loop also stops doubling once longestBackOff is reached, and min
  // caps the last step.
  for (unsigned more = record.failures - _Limits.failures;
       more > 0 && backOff < _Limits.longestBackOff; --more) {
    backOff *= 2;
  }
  record.refusedUntil = now + std::min(backOff, _Limits.longestBackOff);
}

void LoginThrottle::MakeRoom(TimePoint now) {
  if (_Records.size() < _Limits.tracked) return;
  // Stale records go first: their last failure is a window old and they are no longer refusing.
  std::erase_if(_Records, [&](const auto& entry) {
    return now - entry.second.last >= _Limits.window && now >= entry.second.refusedUntil;
  });
  if (_Records.size() < _Limits.tracked) return;
  // If all records are still live, the one whose last failure is oldest is dropped.
  _Records.erase(
      std::min_element(_Records.begin(), _Records.end(),
                       [](const auto& a, const auto& b) { return a.second.last < b.second.last; }));
}

}  // namespace Vorn
