/*
 * Keeps the views as separately allocated entries behind a shared mutex: Find, Holds and size read
 * under the shared lock, and Resize and SetLock write under the exclusive one. Find hands out an
 * entry together with its lock, and Holds later checks that both are still current.
 */
#include "viewer/ViewTable.h"

#include <mutex>

std::size_t ViewTable::size() const {
  std::shared_lock lock(_Mutex);
  return _Entries.size();
}

std::shared_ptr<ViewParameters> ViewTable::Find(std::size_t index,
                                                std::shared_ptr<KROMutex>* lock) const {
  std::shared_lock tableLock(_Mutex);
  if (index >= _Entries.size()) return nullptr;
  // The lock is read under the same table lock as the entry, so the two match.
  if (lock) *lock = _Entries[index]->mutex;
  return _Entries[index];
}

bool ViewTable::Holds(std::size_t index, const ViewParameters& entry, const KROMutex* lock) const {
  std::shared_lock tableLock(_Mutex);
  // Comparing lock pointers tells a reconnection apart, because the new lock differs from the one
  // that was awaited.
  return index < _Entries.size() && _Entries[index].get() == &entry &&
         (!lock || entry.mutex.get() == lock);
}

ViewParameters& ViewTable::operator[](std::size_t index) const {
  return *_Entries[index];
}

void ViewTable::Resize(std::size_t size) {
  std::vector<std::shared_ptr<ViewParameters>> dropped;
  {
    std::unique_lock lock(_Mutex);
    while (_Entries.size() > size) {
      dropped.push_back(std::move(_Entries.back()));
      _Entries.pop_back();
    }
    while (_Entries.size() < size) _Entries.push_back(std::make_shared<ViewParameters>());
  }
  // Entries go outside the lock: their host objects may notify.
}

void ViewTable::SetLock(ViewParameters& entry, std::shared_ptr<KROMutex> lock) {
  std::unique_lock tableLock(_Mutex);
  entry.mutex = std::move(lock);
}
