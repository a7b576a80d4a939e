#include "viewer/LockedView.h"

// The table's lock is not held while the view's is awaited: the user-interface thread may hold
// the view's and change the table meanwhile (a host listener connecting a view).
LockedView::LockedView(const ViewTable& table, std::size_t index) {
  _Entry = table.Find(index, &_Lock);
  if (!_Entry || !_Lock) return;
  _Lock->LockF();
  _Locked = true;
  if (!table.Holds(index, *_Entry, _Lock.get())) Unlock();
}

void LockedView::Unlock() {
  if (!_Locked) return;
  _Locked = false;
  _Lock->UnlockF();
}
