/*
 * Registers the device event hierarchy: button and motion events derive from KRODeviceEvent, and
 * press and release events derive from KROButtonEvent. All the destructors are default.
 */
#include "KRODeviceEvent.h"

KRO_IMPLEMENT_CLASS(KRODeviceEvent, KRONotification)
KRO_IMPLEMENT_CLASS(KROButtonEvent, KRODeviceEvent)
KRO_IMPLEMENT_CLASS(KROPressEvent, KROButtonEvent)
KRO_IMPLEMENT_CLASS(KROReleaseEvent, KROButtonEvent)
KRO_IMPLEMENT_CLASS(KROMotionEvent, KRODeviceEvent)

KRODeviceEvent::~KRODeviceEvent() = default;
KROButtonEvent::~KROButtonEvent() = default;
KROPressEvent::~KROPressEvent() = default;
KROReleaseEvent::~KROReleaseEvent() = default;
KROMotionEvent::~KROMotionEvent() = default;
