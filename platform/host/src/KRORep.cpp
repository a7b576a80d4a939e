/*
 * Registers KRORep under KROBaseUnknown and lets a rep hold a reference to its manipulator; null
 * clears it.
 */
#include "KRORep.h"

#include "KROManipulator.h"

KRO_IMPLEMENT_CLASS(KRORep, KROBaseUnknown)

KRORep::~KRORep() = default;

void KRORep::SetManipulator(KROManipulator* manipulator) {
  _Manipulator = KROPtr<KROManipulator>(manipulator);
}
