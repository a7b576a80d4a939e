#include <cstdint>

#include "KRO3DStreamingViewer.h"
#include "KRODeviceEvent.h"
#include "VOZ/Node.h"
#include "viewer/ViewTable.h"
#include "viewer/WallClock.h"

namespace {

// The host's key code of the key that adds picks to the selection instead of replacing it.
constexpr int kAddModifierKeyCode = 13;
constexpr int kMiddleButton = 2;

// Positions go to the service as unsigned 32-bit values: a position left of or above the
// viewport wraps around, as the service expects.
std::uint32_t WirePosition(int position) {
  return static_cast<std::uint32_t>(position);
}

}  // namespace

bool KRO3DStreamingViewer::IsManagedMouseButton(int button) {
  return button >= 0 && button < 32 && (kManagedMouseButtons & (1u << button)) != 0;
}

// Mouse activity in the view of the main viewpoint becomes remote pre-highlight and pick
// requests; the add-modifier key is tracked for every pick request.
void KRO3DStreamingViewer::_SendDeviceEventCB(const char*, KROBaseUnknown*,
                                              KRONotification* notification, KROSubscriberData,
                                              KROCallbackId) {
  KRO3DViewpoint* main = GetMain3DViewpoint();
  const auto* event = dynamic_cast<const KRODeviceEvent*>(notification);
  if (!main || !event) return;
  unsigned int view = 0;
  while (view < _Views.size() && _Views[view].viewpoint.Get() != main) ++view;
  if (view == _Views.size() || !_Views[view].clientNode) return;

  int offsetX = 0, offsetY = 0;
  GetMultiviewCursorOffset(*main, offsetX, offsetY, true);
  const bool fromKeyboard = dynamic_cast<const KROKeyboardDevice*>(event->GetDevice()) != nullptr;
  const bool fromMouse = dynamic_cast<const KROMouseDevice*>(event->GetDevice()) != nullptr;

  if (const auto* press = dynamic_cast<const KROPressEvent*>(event)) {
    if (fromKeyboard && press->GetKeyCode() == kAddModifierKeyCode) _AddModifier = true;
    if (!fromMouse || !IsManagedMouseButton(press->GetButtonNumber())) return;
    _PressedButton = press->GetButtonNumber();
    _PressedX = press->GetX() - offsetX;
    _PressedY = press->GetY() - offsetY;
  } else if (const auto* release = dynamic_cast<const KROReleaseEvent*>(event)) {
    if (fromKeyboard && release->GetKeyCode() == kAddModifierKeyCode) _AddModifier = false;
    const int button = release->GetButtonNumber();
    if (!fromMouse || !IsManagedMouseButton(button) || _PressedX == -1 || _PressedY == -1) return;
    const int x = release->GetX() - offsetX;
    const int y = release->GetY() - offsetY;
    if (button == _PressedButton && x == _PressedX && y == _PressedY) {
      SendClickPick(view, *main, button, x, y);
    }
    _PressedButton = _PressedX = _PressedY = -1;
  } else if (const auto* motion = dynamic_cast<const KROMotionEvent*>(event)) {
    if (!fromMouse) return;
    VOZ::Parameters request = _Views[view].clientNode->CreateParameters();
    request.WriteUint32("positionX", WirePosition(static_cast<int>(motion->GetX()) - offsetX));
    request.WriteUint32("positionY", WirePosition(static_cast<int>(motion->GetY()) - offsetY));
    request.WriteUint64("timestamp", WallClockMilliseconds());
    VOZNonBlockingCall(view, "streamingPickPrehighlight", 1, request,
                       AccountedCallbacks(view, KROStreamingErrorEvent::PickPrehighlight));
  }
}

// A middle click asks for the depth under the view's centre, which becomes the focus distance
// along the sight of the moment; a click of another managed button picks where it was.
void KRO3DStreamingViewer::SendClickPick(unsigned int view, KRO3DViewpoint& main, int button, int x,
                                         int y) {
  const bool middle = button == kMiddleButton;
  if (middle) {
    float originX = 0, originY = 0, width = 0, height = 0;
    main.GetViewport(originX, originY, width, height);
    auto w = static_cast<int>(width), h = static_cast<int>(height);
    if (w == 0 || h == 0) {
      w = static_cast<int>(GetSupport()->GetWidth());
      h = static_cast<int>(GetSupport()->GetHeight());
    }
    x = w / 2;
    y = h / 2;
    std::lock_guard lock(_MiddlePickMutex);
    _MiddlePickOrigin = main.GetOrigin();
    _MiddlePickSight = main.GetSightDirection();
  }
  VOZ::Parameters request = _Views[view].clientNode->CreateParameters();
  request.WriteUint32("positionX", WirePosition(x));
  request.WriteUint32("positionY", WirePosition(y));
  request.WriteBool("addModifier", _AddModifier);
  request.WriteBool("showHighlight", !middle && _AutoHighlight);
  VOZNonBlockingCall(view, "streamingPick", 1, request,
                     VOZ::Callbacks(
                         [this, view, middle](const VOZ::Parameters& answer) {
                           if (middle) {
                             _OnMiddlePick(view, answer);
                           } else {
                             _OnPick(view, answer, _AddModifier);
                           }
                           return UpdateCallIdentifier(view, answer);
                         },
                         [this, view](const VOZ::Parameters& error) {
                           RegisterFailedAction(view, KROStreamingErrorEvent::Pick, error);
                           return E_FAIL;
                         }));
}
