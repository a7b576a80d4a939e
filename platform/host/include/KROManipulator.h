#pragma once

#include "KROCommand.h"

// Outcome of a manipulator step.
enum class MInfo { Done, Ignored };

// What handles a mouse manipulation in a view, step by step: pre-activation when the pointer
// reaches its rep, activation, then begin, manipulate (any number of times) and end. Each step
// gets the notification that caused it and the manipulator that passed it on, if any. The host's
// manipulators do nothing unless a derived class says otherwise.
class KROManipulator : public KROCommand {
  KRO_DECLARE_CLASS(KROManipulator)
 public:
  explicit KROManipulator(KROCommand* father = nullptr, const KROString& name = {})
      : KROCommand(father, name) {}

  virtual MInfo Preactivate(KRONotification* notification, KROManipulator* from);
  virtual MInfo Activate(KRONotification* notification, KROManipulator* from);
  virtual MInfo BeginManipulate(KRONotification* notification, KROManipulator* from);
  virtual MInfo Manipulate(KRONotification* notification, KROManipulator* from);
  virtual MInfo EndManipulate(KRONotification* notification, KROManipulator* from);

 protected:
  ~KROManipulator() override;
};
