#include "KRO3DStreamingViewer.h"
#include "interaction/KRO3DStreamingIndicator.h"
#include "proxy/ProxyRepRegistry.h"
#include "viewer/LockedView.h"

// The events are taken out of the queues under the view's lock and handed to the listeners
// without it: a listener may stop the view's node (disconnecting it, or ending its connection
// on an error), which waits for the node's running handlers, and a frame handler may itself be
// waiting for that lock. Pick events go first, then error events, each in arrival order, each
// released as soon as its own dispatch is over. A viewer nobody listens to still empties its
// queues, so that they cannot grow without end.
void KRO3DStreamingViewer::DispatchQueuedEvents(unsigned int view) {
  std::deque<KROPtr<KROStreamingPickEvent>> picks;
  std::deque<KROPtr<KROStreamingErrorEvent>> errors;
  {
    LockedView entry(_Views, view);
    if (!entry) return;
    picks.swap(entry->pickEventQueue);
    errors.swap(entry->errorEventQueue);
  }
  if (!_CallbackManager) return;
  while (!picks.empty()) {
    const KROPtr<KROStreamingPickEvent> event = std::move(picks.front());
    picks.pop_front();
    if (!event) continue;
    _CallbackManager->DispatchCallbacks(STREAMING_PICK(), event.Get(), nullptr);
    // Listeners may have reshaped the table; the host selection follows what is left.
    const std::shared_ptr<ViewParameters> entry = _Views.Find(view);
    if (!entry || !entry->viewpoint) continue;
    const KROUnicodeString sessionId = entry->sessionId;
    const KROPtr<KRO3DViewpoint> viewpoint = entry->viewpoint;
    ProxyRepRegistry::Instance().SendPickToHost(sessionId, *this, *viewpoint, *event,
                                                _Indicator.Get());
  }
  while (!errors.empty()) {
    const KROPtr<KROStreamingErrorEvent> event = std::move(errors.front());
    errors.pop_front();
    if (!event) continue;
    // The camera the service refused leaves the picture behind it stale: the next frame of the
    // view's size makes a new background.
    const std::shared_ptr<ViewParameters> entry = _Views.Find(view);
    if (event->GetFailedAction() == KROStreamingErrorEvent::SetCamera && entry &&
        entry->backgroundRep) {
      if (entry->viewpoint) entry->viewpoint->RemoveRep(entry->backgroundRep.Get());
      entry->backgroundRep = nullptr;
    }
    _CallbackManager->DispatchCallbacks(STREAMING_ERROR(), event.Get(), nullptr);
  }
}
