#pragma once

#include "KROBaseUnknown.h"

// An input device of the host; events name the device they come from.
class KRODevice : public KROBaseUnknown {
  KRO_DECLARE_CLASS(KRODevice)
 public:
  KRODevice() = default;

 protected:
  ~KRODevice() override;
};

class KROMouseDevice : public KRODevice {
  KRO_DECLARE_CLASS(KROMouseDevice)
 public:
  KROMouseDevice() = default;

 protected:
  ~KROMouseDevice() override;
};

class KROKeyboardDevice : public KRODevice {
  KRO_DECLARE_CLASS(KROKeyboardDevice)
 public:
  KROKeyboardDevice() = default;

 protected:
  ~KROKeyboardDevice() override;
};
