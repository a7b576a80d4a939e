/*
 * Holds a 3D viewpoint's root bag rep and its viewport, and publishes their changes to
 * subscribers: a viewport change goes out at once as VIEWPORT_MV_MODIFIED, and a camera change as
 * VIEWPOINT_MODIFIED. Camera changes made between BeginModification and EndModification are folded
 * into one notification at the end of the outermost bracket. Outside any bracket, each change
 * publishes at once. Every Begin needs a matching End.
 */
#include "KRO3DViewpoint.h"

#include "KRONotification.h"

KRO_IMPLEMENT_CLASS(KRO3DViewpoint, KROEventSubscriber)
KRO_IMPLEMENT_NOTIFICATION(KRO3DViewpoint, VIEWPOINT_MODIFIED)
KRO_IMPLEMENT_NOTIFICATION(KRO3DViewpoint, VIEWPORT_MV_MODIFIED)
KRO_IMPLEMENT_NOTIFICATION(KRO3DViewpoint, VIEWPOINT_ACTION_ENDED)

KRO3DViewpoint::KRO3DViewpoint() : _Root(KROPtr<KRO3DBagRep>::Adopt(new KRO3DBagRep)) {}

KRO3DViewpoint::~KRO3DViewpoint() = default;

void KRO3DViewpoint::BeginModification() {
  ++_ModificationDepth;
}

HRESULT KRO3DViewpoint::EndModification(int notify) {
  // An End without a Begin is refused and changes nothing.
  if (_ModificationDepth == 0) return E_UNEXPECTED;
  // Inner brackets belong to helpers of the outermost caller, whose choice wins: an update taken
  // from elsewhere (End(0)) stays silent whatever its helpers ask.
  if (--_ModificationDepth > 0) return S_OK;
  if (notify && _ChangedInModification) Publish(VIEWPOINT_MODIFIED());
  // Cleared even when notify is 0, so a silent outermost End drops the pending change instead of
  // carrying it into the next bracket.
  _ChangedInModification = false;
  return S_OK;
}

void KRO3DViewpoint::CameraChanged() {
  if (_ModificationDepth > 0) {
    _ChangedInModification = true;
  } else {
    Publish(VIEWPOINT_MODIFIED());
  }
}

void KRO3DViewpoint::SetViewport(float x, float y, float width, float height) {
  const Viewport viewport{x, y, width, height};
  // Setting the same viewport again publishes nothing.
  if (viewport == _Viewport) return;
  _Viewport = viewport;
  Publish(VIEWPORT_MV_MODIFIED());
}

void KRO3DViewpoint::GetViewport(float& x, float& y, float& width, float& height) const {
  x = _Viewport.x;
  y = _Viewport.y;
  width = _Viewport.width;
  height = _Viewport.height;
}

void KRO3DViewpoint::Publish(const char* name) {
  // Without a callback manager, nothing is published.
  if (_CallbackManager) _CallbackManager->DispatchCallbacks(name, nullptr, this);
}
