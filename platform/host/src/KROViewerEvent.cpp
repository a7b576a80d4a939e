/*
 * Registers KROViewerEvent under KRONotification and defines its default destructor.
 */
#include "KROViewerEvent.h"

KRO_IMPLEMENT_CLASS(KROViewerEvent, KRONotification)

KROViewerEvent::~KROViewerEvent() = default;
