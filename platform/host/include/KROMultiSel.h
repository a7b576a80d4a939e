#pragma once

#include "KROBaseUnknown.h"
#include "KRONotification.h"
#include "KROPickPath.h"
#include "KROPtr.h"

// A multi-selection: the pick paths of every object selected at once.
class KROMultiSelEvent : public KROBaseUnknown {
  KRO_DECLARE_CLASS(KROMultiSelEvent)
 public:
  KROMultiSelEvent() = default;

  KROPickPathList& GetContainedObject() { return _Paths; }
  const KROPickPathList& GetContainedObject() const { return _Paths; }

 protected:
  ~KROMultiSelEvent() override;

 private:
  KROPickPathList _Paths;
};

// The notification an indicator sends up its command tree for a multi-selection.
class KROMultiSel : public KRONotification {
  KRO_DECLARE_CLASS(KROMultiSel)
 public:
  // Holds a reference to `event`.
  explicit KROMultiSel(KROMultiSelEvent* event) : _Event(event) {}

  KROMultiSelEvent* GetEvent() const { return _Event.Get(); }

 protected:
  ~KROMultiSel() override;

 private:
  const KROPtr<KROMultiSelEvent> _Event;
};
