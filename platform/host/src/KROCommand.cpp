/*
 * Passes a command's notifications up its chain of fathers, nearest first, until one accepts them;
 * by default a command accepts none.
 */
#include "KROCommand.h"

#include "KRONotification.h"
#include "KROPtr.h"

KRO_IMPLEMENT_CLASS(KROCommand, KROEventSubscriber)

KROCommand::~KROCommand() = default;

void KROCommand::Send(KRONotification* notification) {
  // Adopting before the null check releases the caller's reference on every return, including when
  // no father takes it.
  const auto held = KROPtr<KRONotification>::Adopt(notification);
  if (!notification) return;
  for (KROCommand* command = _Father; command; command = command->_Father) {
    if (command->ReceiveNotification(this, notification)) return;
  }
}

bool KROCommand::ReceiveNotification(KROCommand*, KRONotification*) {
  return false;
}
