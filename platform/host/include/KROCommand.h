#pragma once

#include "KROEventSubscriber.h"
#include "KROString.h"

// A node of the host's command tree. What a command sends travels to its father and on up the
// tree until a command takes it; a notification nobody takes is dropped. Fathers are not owned:
// a father outlives the commands below it.
class KROCommand : public KROEventSubscriber {
  KRO_DECLARE_CLASS(KROCommand)
 public:
  explicit KROCommand(KROCommand* father = nullptr, const KROString& name = {})
      : _Father(father), _Name(name) {}

  void SetFather(KROCommand* father) { _Father = father; }
  KROCommand* GetFather() const { return _Father; }
  const KROString& GetCommandName() const { return _Name; }

  // Takes over one reference of `notification`, which belongs to the tree from then on.
  void Send(KRONotification* notification);

 protected:
  ~KROCommand() override;

  // A notification sent by `sender`, a command below this one; true when this command takes
  // it, false to pass it on to the father.
  virtual bool ReceiveNotification(KROCommand* sender, KRONotification* notification);

 private:
  KROCommand* _Father;
  KROString _Name;
};
