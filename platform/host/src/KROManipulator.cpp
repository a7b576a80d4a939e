/*
 * Gives every manipulation phase a default that accepts the notification and does nothing: each
 * returns MInfo::Done, so a subclass overrides only the phases it handles.
 */
#include "KROManipulator.h"

KRO_IMPLEMENT_CLASS(KROManipulator, KROCommand)

KROManipulator::~KROManipulator() = default;

MInfo KROManipulator::Preactivate(KRONotification*, KROManipulator*) {
  return MInfo::Done;
}
MInfo KROManipulator::Activate(KRONotification*, KROManipulator*) {
  return MInfo::Done;
}
MInfo KROManipulator::BeginManipulate(KRONotification*, KROManipulator*) {
  return MInfo::Done;
}
MInfo KROManipulator::Manipulate(KRONotification*, KROManipulator*) {
  return MInfo::Done;
}
MInfo KROManipulator::EndManipulate(KRONotification*, KROManipulator*) {
  return MInfo::Done;
}
