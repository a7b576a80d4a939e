/*
 * Keeps a viewer's view mode and infinite environment, created with new mouse and keyboard devices
 * and a default environment; setters that change either announce it through Publish as a
 * KRONavigation3DViewer notification.
 */
#include "KROVizViewer.h"

#include "KRONavigation3DViewer.h"

KRO_IMPLEMENT_CLASS(KROVizViewer, KROEventSubscriber)

KROVizViewer::KROVizViewer()
    : _MouseDevice(KROPtr<KROMouseDevice>::Adopt(new KROMouseDevice)),
      _KeyboardDevice(KROPtr<KROKeyboardDevice>::Adopt(new KROKeyboardDevice)),
      _Environment(KROPtr<KROVisInfiniteEnvironment>::Adopt(
          new KROVisInfiniteEnvironment("DefaultAmbiance"))) {}

KROVizViewer::~KROVizViewer() = default;

void KROVizViewer::SetViewMode(int mode) {
  // Setting the current mode again publishes nothing.
  if (mode == _ViewMode) return;
  _ViewMode = mode;
  Publish(KRONavigation3DViewer::VIEWER_VIEWMODE_CHANGED());
}

void KROVizViewer::SetInfiniteEnvironment(KROVisInfiniteEnvironment* environment) {
  // A null environment is ignored and the current one stays.
  if (!environment) return;
  _Environment = KROPtr<KROVisInfiniteEnvironment>(environment);
  Publish(KRONavigation3DViewer::VIEWER_BACKGROUND_CHANGED());
}

void KROVizViewer::Publish(const char* name) {
  if (_CallbackManager) _CallbackManager->DispatchCallbacks(name, nullptr, this);
}
