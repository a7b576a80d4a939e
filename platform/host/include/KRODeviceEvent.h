#pragma once

#include "KRODevice.h"
#include "KRONotification.h"
#include "KROPtr.h"

// Something a device did, with the modifier state at that moment (the host's bit set of held
// modifier keys). Positions are in window pixels from the window's top-left corner.
class KRODeviceEvent : public KRONotification {
  KRO_DECLARE_CLASS(KRODeviceEvent)
 public:
  explicit KRODeviceEvent(KRODevice* device = nullptr) : _Device(device) {}

  KRODevice* GetDevice() const { return _Device.Get(); }
  int GetModifierState() const { return _ModifierState; }
  void SetModifierState(int state) { _ModifierState = state; }

 protected:
  ~KRODeviceEvent() override;

 private:
  KROPtr<KRODevice> _Device;
  int _ModifierState = 0;
};

// A press or release, at an integer window position: of mouse button `code` (1 the selection
// button, 2 the middle one, 3 the context-menu one) or of keyboard key `code`.
class KROButtonEvent : public KRODeviceEvent {
  KRO_DECLARE_CLASS(KROButtonEvent)
 public:
  KROButtonEvent(KRODevice* device, int code, int x, int y)
      : KRODeviceEvent(device), _Code(code), _X(x), _Y(y) {}

  // The button number of a mouse, the key code of a keyboard.
  int GetButtonNumber() const { return _Code; }
  int GetKeyCode() const { return _Code; }
  int GetX() const { return _X; }
  int GetY() const { return _Y; }

 protected:
  ~KROButtonEvent() override;

 private:
  const int _Code;
  const int _X;
  const int _Y;
};

class KROPressEvent : public KROButtonEvent {
  KRO_DECLARE_CLASS(KROPressEvent)
 public:
  using KROButtonEvent::KROButtonEvent;

 protected:
  ~KROPressEvent() override;
};

class KROReleaseEvent : public KROButtonEvent {
  KRO_DECLARE_CLASS(KROReleaseEvent)
 public:
  using KROButtonEvent::KROButtonEvent;

 protected:
  ~KROReleaseEvent() override;
};

// The pointer moved; its position is fractional.
class KROMotionEvent : public KRODeviceEvent {
  KRO_DECLARE_CLASS(KROMotionEvent)
 public:
  KROMotionEvent(KRODevice* device, float x, float y) : KRODeviceEvent(device), _X(x), _Y(y) {}

  float GetX() const { return _X; }
  float GetY() const { return _Y; }

 protected:
  ~KROMotionEvent() override;

 private:
  const float _X;
  const float _Y;
};
