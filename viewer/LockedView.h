#pragma once

#include <cstddef>
#include <memory>

#include "viewer/ViewTable.h"

// A view reached by its index from any thread, held under its lock. Empty when the view is not in
// the table or not connected, or stopped being either while the lock was awaited: the caller then
// drops its work.
class LockedView {
 public:
  LockedView(const ViewTable& table, std::size_t index);
  ~LockedView() { Unlock(); }
  LockedView(const LockedView&) = delete;
  LockedView& operator=(const LockedView&) = delete;

  explicit operator bool() const { return _Locked; }
  ViewParameters& operator*() const { return *_Entry; }
  ViewParameters* operator->() const { return _Entry.get(); }
  void Unlock();

 private:
  std::shared_ptr<ViewParameters> _Entry;
  std::shared_ptr<KROMutex> _Lock;
  bool _Locked = false;
};
