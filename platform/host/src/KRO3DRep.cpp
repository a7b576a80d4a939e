/*
 * Registers KRO3DRep under KRORep and keeps only the view mode it is given, ignoring the two other
 * arguments.
 */
#include "KRO3DRep.h"

KRO_IMPLEMENT_CLASS(KRO3DRep, KRORep)

KRO3DRep::~KRO3DRep() = default;

void KRO3DRep::SetViewMode(int mode, int /*a*/, int /*b*/) {
  _ViewMode = mode;
}
