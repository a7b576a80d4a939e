#pragma once

#include <cstddef>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "viewer/ViewParameters.h"

// The viewer's views by index. Each entry is allocated on its own and keeps its address for its
// whole life, so that growing the table moves nothing; an entry goes only when the table shrinks,
// and whoever may still be at work on it then holds it by a shared pointer.
//
// Only the user-interface thread changes the table's size and an entry's `mutex`, and does so
// under the exclusive lock; other threads read them under the shared lock, which they never hold
// while they wait for an entry's lock. The user-interface thread reads without locking.
class ViewTable {
 public:
  ViewTable() = default;
  ViewTable(const ViewTable&) = delete;
  ViewTable& operator=(const ViewTable&) = delete;

  // Any thread.
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // The entry at `index` and, when it is connected, its lock: null when there is none.
  std::shared_ptr<ViewParameters> Find(std::size_t index,
                                       std::shared_ptr<KROMutex>* lock = nullptr) const;
  // Whether `entry` is still the one at `index`, connected through `lock` when one is given.
  bool Holds(std::size_t index, const ViewParameters& entry, const KROMutex* lock = nullptr) const;

  // User-interface thread.
  ViewParameters& operator[](std::size_t index) const;
  // Appends fresh entries up to `size`, or drops the entries from `size` on.
  void Resize(std::size_t size);
  void Clear() { Resize(0); }
  // Connects (a new lock) or disconnects (null) an entry.
  void SetLock(ViewParameters& entry, std::shared_ptr<KROMutex> lock);

 private:
  mutable std::shared_mutex _Mutex;
  std::vector<std::shared_ptr<ViewParameters>> _Entries;
};
