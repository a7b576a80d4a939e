/*
 * Replaces the last rep of a pick path; on an empty path nothing is loaded and it returns false.
 */
#include "KROPickPath.h"

bool KROPickPath::Load(KRORep* rep) {
  if (_Reps.empty()) return false;
  _Reps.back() = KROPtr<KRORep>(rep);
  return true;
}
