/*
 * Registers the device classes, mouse and keyboard both under KRODevice, each with a default
 * destructor.
 */
#include "KRODevice.h"

KRO_IMPLEMENT_CLASS(KRODevice, KROBaseUnknown)
KRO_IMPLEMENT_CLASS(KROMouseDevice, KRODevice)
KRO_IMPLEMENT_CLASS(KROKeyboardDevice, KRODevice)

KRODevice::~KRODevice() = default;
KROMouseDevice::~KROMouseDevice() = default;
KROKeyboardDevice::~KROKeyboardDevice() = default;
