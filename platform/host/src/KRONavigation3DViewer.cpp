/*
 * Builds a 3D viewer around a drawing support, a visualization viewer, a main viewpoint and a
 * default 3D indicator, and routes the support's mouse actions to whichever indicator is
 * installed. When the support is a window, the main viewpoint is drawn in it and the viewer
 * subscribes to its DEVICE_ACTION. A plain support gets neither, so no device action reaches the
 * indicator. The installed indicator knows its viewer through _InstalledIn, which SetIndicator and
 * the destructor keep in step. The multi-viewpoint interface is answered by the layout given to
 * SetMultiViewpointLayout.
 */
#include "KRONavigation3DViewer.h"

#include "KRODeviceEvent.h"
#include "KROGraphicWindow.h"
#include "KRONotification.h"

KRO_IMPLEMENT_CLASS(KRONavigation3DViewer, KROCommand)
KRO_IMPLEMENT_NOTIFICATION(KRONavigation3DViewer, VIEWER_MAINVIEWPOINT_CHANGED)
KRO_IMPLEMENT_NOTIFICATION(KRONavigation3DViewer, VIEWER_VIEWMODE_CHANGED)
KRO_IMPLEMENT_NOTIFICATION(KRONavigation3DViewer, VIEWER_BACKGROUND_CHANGED)

namespace {
// kPlainSupport picks the bare support; any other combination of flags makes a window, and only a
// window gets viewpoints drawn and device actions routed.
KROGraphicSupport* MakeSupport(int width, int height, unsigned long flags) {
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  if (flags & KRONavigation3DViewer::kPlainSupport) return new KROGraphicSupport(w, h);
  return new KROGraphicWindow(w, h);
}

// Null for a plain support, which lets callers skip the wiring that only a window needs.
KROGraphicWindow* AsWindow(KROGraphicSupport* support) {
  return dynamic_cast<KROGraphicWindow*>(support);
}
}  // namespace

KRONavigation3DViewer::KRONavigation3DViewer(KRODialog* parent, const KROString& name,
                                             std::uint64_t /*style*/, int width, int height,
                                             unsigned long flags)
    : _Parent(parent),
      _Name(name),
      _Support(KROPtr<KROGraphicSupport>::Adopt(MakeSupport(width, height, flags))),
      _VizViewer(KROPtr<KROVizViewer>::Adopt(new KROVizViewer)),
      _MainViewpoint(KROPtr<KRO3DViewpoint>::Adopt(new KRO3DViewpoint)),
      _OwnIndicator(KROPtr<KRO3DIndicator>::Adopt(
          new KRO3DIndicator(this, "DefaultIndicator", _MainViewpoint.Get()))),
      _InstalledIndicator(_OwnIndicator.Get()) {
  // The own indicator is installed from the start, and SetIndicator falls back to it on null, so
  // _InstalledIndicator is never null.
  _InstalledIndicator->_InstalledIn = this;
  if (KROGraphicWindow* window = AsWindow(_Support.Get())) {
    window->AddViewpoint(_MainViewpoint.Get());
    // The id lets the destructor unsubscribe; the destructor takes 0 to mean there is no
    // subscription.
    _DeviceActionCallbackId = AddCallback(window, KROGraphicWindow::DEVICE_ACTION(),
                                          &KRONavigation3DViewer::OnDeviceAction, 0);
  }
}

KRONavigation3DViewer::~KRONavigation3DViewer() {
  // Unsubscribing keeps a support that outlives the viewer from calling OnDeviceAction on a
  // destroyed viewer.
  if (_DeviceActionCallbackId != 0) RemoveCallback(_Support.Get(), _DeviceActionCallbackId);
  // Clears the back pointer so an indicator that outlives the viewer does not call SetIndicator on
  // it from its own destructor.
  _InstalledIndicator->_InstalledIn = nullptr;
}

KROIndicator* KRONavigation3DViewer::SetIndicator(KROIndicator* indicator, int placement) {
  // Only placement 0 exists; any other placement leaves the installation as it was and returns
  // null.
  if (placement != 0) return nullptr;
  KROIndicator* previous = _InstalledIndicator;
  // The outgoing indicator forgets the viewer, so destroying it later leaves this viewer's
  // installation alone.
  previous->_InstalledIn = nullptr;
  // Null reinstalls the viewer's own indicator. For example, SetIndicator(custom, 0) returns the
  // own indicator, and a later SetIndicator(nullptr, 0) returns custom.
  _InstalledIndicator = indicator ? indicator : _OwnIndicator.Get();
  _InstalledIndicator->_InstalledIn = this;
  return previous;
}

// A drag of the selection button is one manipulation of the indicator, from press to release;
// the other buttons and the keyboard are for whoever else listens to the window.
void KRONavigation3DViewer::OnDeviceAction(const char*, KROBaseUnknown*,
                                           KRONotification* notification, KROSubscriberData,
                                           KROCallbackId) {
  const auto* event = dynamic_cast<const KRODeviceEvent*>(notification);
  // Only events from a mouse device go on; keyboard events and notifications that are not device
  // events are dropped.
  if (!event || !dynamic_cast<const KROMouseDevice*>(event->GetDevice())) return;
  // The indicator may replace itself while it works.
  const KROPtr<KROIndicator> indicator(_InstalledIndicator);
  if (const auto* press = dynamic_cast<const KROPressEvent*>(event)) {
    // Presses of other buttons do not start a drag and leave _Selecting as it was.
    if (press->GetButtonNumber() != kSelectionButton) return;
    _Selecting = true;
    indicator->BeginManipulate(notification, nullptr);
  } else if (dynamic_cast<const KROMotionEvent*>(event)) {
    // Motions before a selection press, or after its release, do not reach the indicator.
    if (_Selecting) indicator->Manipulate(notification, nullptr);
  } else if (const auto* release = dynamic_cast<const KROReleaseEvent*>(event)) {
    // A release with no selection press seen is dropped, so EndManipulate is only called after a
    // BeginManipulate.
    if (release->GetButtonNumber() != kSelectionButton || !_Selecting) return;
    _Selecting = false;
    indicator->EndManipulate(notification, nullptr);
  }
}

void KRONavigation3DViewer::SetMain3DViewpoint(KRO3DViewpoint* viewpoint) {
  // Null and the current viewpoint are ignored, so no change notification is sent for them.
  if (!viewpoint || viewpoint == _MainViewpoint.Get()) return;
  // The window shows the main viewpoint, whichever it is.
  if (KROGraphicWindow* window = AsWindow(_Support.Get())) {
    window->RemoveViewpoint(_MainViewpoint.Get());
    window->AddViewpoint(viewpoint);
  }
  // The viewer takes its own reference to the new viewpoint and lets go of the old one.
  _MainViewpoint = KROPtr<KRO3DViewpoint>(viewpoint);
  // Published only after the window and the field both hold the new viewpoint, so subscribers
  // reading the main viewpoint see the new one.
  if (_CallbackManager) {
    _CallbackManager->DispatchCallbacks(VIEWER_MAINVIEWPOINT_CHANGED(), nullptr, this);
  }
}

KROString KRONavigation3DViewer::GetResourceFilename(int index) const {
  // Negative indices are treated like 0; any index past 1 gives an empty name.
  if (index <= 0) return "KRONavigation3DViewer";
  if (index == 1) return "KROViewer";
  return {};
}

void KRONavigation3DViewer::SetMultiViewpointLayout(KROMultiViewpointLayout* layout) {
  // Null clears the layout, after which QueryInterface no longer answers for the multi-viewpoint
  // interface.
  _Layout = KROPtr<KROMultiViewpointLayout>(layout);
}

HRESULT KRONavigation3DViewer::QueryInterface(const IID& iid, void** out) {
  // Without a layout, or with a null out, the request falls through to the base class.
  if (out && iid == IID_KROI3DMultiViewpointViewer && _Layout) {
    // The caller receives its own reference, as callers of QueryInterface release what they get.
    _Layout->AddRef();
    *out = static_cast<KROI3DMultiViewpointViewer*>(_Layout.Get());
    return S_OK;
  }
  return KROEventSubscriber::QueryInterface(iid, out);
}
