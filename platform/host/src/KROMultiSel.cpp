/*
 * Registers KROMultiSelEvent under KROBaseUnknown and KROMultiSel under KRONotification, both with
 * default destructors.
 */
#include "KROMultiSel.h"

KRO_IMPLEMENT_CLASS(KROMultiSelEvent, KROBaseUnknown)
KRO_IMPLEMENT_CLASS(KROMultiSel, KRONotification)

KROMultiSelEvent::~KROMultiSelEvent() = default;
KROMultiSel::~KROMultiSel() = default;
