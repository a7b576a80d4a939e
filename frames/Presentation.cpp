#include <algorithm>
#include <cmath>
#include <memory>

#include "KRO3DStreamingViewer.h"
#include "KROPixelImage.h"
#include "KROStreamingFrameEvent.h"
#include "KROVisualizationScheduler.h"
#include "VisTextureFactory.h"
#include "viewer/ViewTable.h"

const KROUnicodeString& KRO3DStreamingViewer::GetDisplayedFrameIdentifier(unsigned int view) const {
  return view < _Views.size() ? _Views[view].displayedFrameId : kEmptyString;
}

// Taken before the viewpoint hears of it: its listeners may run presentation again.
void KRO3DStreamingViewer::ApplyPendingFocusDistance(ViewParameters& view) {
  if (!(view.pendingFocusDistance.load() > 0.0f)) return;  // 0, negative, NaN: never applied
  const float distance = view.pendingFocusDistance.exchange(-1.0f);
  if (!(distance > 0.0f)) return;
  const KROPtr<KRO3DViewpoint> viewpoint = view.viewpoint;
  viewpoint->BeginModification();
  viewpoint->SetFocusDistance(distance);
  viewpoint->EndModification(1);
}

// Runs at the end of every draw: each view takes at most one queued frame, so a backlog is
// shown one frame per draw, each presentation asking for the next draw.
//
// Host listeners run from here (the viewpoint's, and those of the dispatched events) may connect,
// disconnect or drop views. The entry is held across them and found again after each: work for a
// view that left the table or its connection is dropped. Neither the table's lock nor the view's
// is held while they run, so that they may stop the view's node, whose handlers may be waiting
// for that lock.
void KRO3DStreamingViewer::_OnSwap(const char*, KROBaseUnknown*, KRONotification*,
                                   KROSubscriberData, KROCallbackId) {
  bool presented = false;
  for (unsigned int index = 0; index < _Views.size(); ++index) {
    const std::shared_ptr<ViewParameters> view = _Views.Find(index);
    if (view->viewpoint) ApplyPendingFocusDistance(*view);
    if (!_Views.Holds(index, *view) || !view->mutex) continue;
    DispatchQueuedEvents(index);
    const std::shared_ptr<KROMutex> lock = view->mutex;
    if (!_Views.Holds(index, *view) || !lock || !view->active) continue;

    PendingFrame frame;
    bool frameChanged = false;
    KROUnicodeString sessionId;
    {
      KROMutexLock locked(*lock);
      if (view->frameQueue.empty()) continue;
      frame = std::move(view->frameQueue.front());
      view->frameQueue.pop_front();
      view->displayedCallId = std::max(view->displayedCallId, frame.latestResolvedCallId);
      if (frame.frameId != view->displayedFrameId) {
        view->displayedFrameId = frame.frameId;
        frameChanged = true;
      }
      sessionId = view->sessionId;
    }
    if (frame.forcedCamera) {
      _SetupViewpointFromSceneCamera(index, *frame.forcedCamera, true);
      frame.forcedCamera = nullptr;
    }
    if (frameChanged && _CallbackManager) {
      auto event = KROPtr<KROStreamingFrameEvent>::Adopt(
          new KROStreamingFrameEvent(sessionId, index, frame.frameId));
      _CallbackManager->DispatchCallbacks(STREAMING_FRAME(), event.Get(), nullptr);
    }
    if (!_Views.Holds(index, *view, lock.get())) continue;
    presented |= PresentFrame(*view, frame);
  }
  if (presented) {
    Draw();
    KROVisualizationScheduler::GetInstance()->DoDrawJob();
  }
}

bool KRO3DStreamingViewer::PresentFrame(ViewParameters& view, const PendingFrame& frame) {
  if (!view.frameConverter) return false;
  std::uint32_t width = 0, height = 0;
  if (view.viewpoint) GetViewSize(view, width, height);
  // The image may wrap the frame's bytes: `frame` outlives it.
  auto image =
      KROPtr<KROPixelImage>::Adopt(view.frameConverter->ToImage(frame.data, width, height));
  if (!image) return false;

  GetSupport()->SetUpdateSpritesMapsFlag(1);
  int imageWidth = 0, imageHeight = 0;
  image->GetSize(imageWidth, imageHeight);
  const bool viewSized = static_cast<std::uint32_t>(imageWidth) == width &&
                         static_cast<std::uint32_t>(imageHeight) == height;
  if (!view.backgroundRep && viewSized) {
    if (KRO3DRep* rep = CreateBackgroundRep()) {
      view.backgroundRep = KROPtr<KRO3DRep>::Adopt(rep);
      UpdateBackgroundRepTexture(*rep, view.texture);
      if (view.viewpoint) view.viewpoint->AddRep(rep);
    }
  }

  if (view.texture) {
    int textureWidth = 0, textureHeight = 0;
    view.texture->GetSize(textureWidth, textureHeight);
    // Same size: the material keeps its texture, nothing to rebind.
    if (textureWidth == imageWidth && textureHeight == imageHeight) {
      view.texture->Update(image.Get(), 0, true, false);
      return true;
    }
  }
  view.texture = VisTextureFactory::CreateTexture(image.Get(), false, false);
  if (view.backgroundRep) UpdateBackgroundRepTexture(*view.backgroundRep, view.texture);
  return true;
}
