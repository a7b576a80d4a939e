#include <optional>
#include <string>
#include <utility>

#include "KRO3DStreamingViewer.h"
#include "VOZ/Parameters.h"
#include "Vis/UID.h"
#include "camera/RemoteObjectTypes.h"
#include "frames/PendingFrame.h"
#include "viewer/LockedView.h"
#include "viewer/ViewParameters.h"

// Subscription handler of a view's "StreamingEvent" topic, on a node thread: queues the frame
// for the next presentation. Stale frames of ordinary streaming are dropped, oldest first,
// once more than kMaxCumulatedEvents wait; frames that carry another identifier than the one
// on screen (animation frames) are never dropped, since each must be shown and announced.
HRESULT KRO3DStreamingViewer::_OnReceiveStream(unsigned int view, const VOZ::Parameters& record) {
  PendingFrame frame;
  record.ReadBuffer("colorImgBuffer", frame.data);
  std::string frameId = Vis::UID::defaultFrameId.ToString();
  record.ReadString("animationFrameId", frameId);
  frame.frameId = frameId;
  KROVisCamera* forcedCamera = nullptr;
  if (SUCCEEDED(record.ReadObject("forcedCamera", RemoteObjectType::kCamera, forcedCamera))) {
    frame.forcedCamera = KROPtr<KROVisCamera>::Adopt(forcedCamera);
  }
  record.ReadUint64("latestResolvedCallId", frame.latestResolvedCallId);

  LockedView entry(_Views, view);
  if (!entry) return E_UNEXPECTED;
  ++entry->framesReceived;
  entry->bytesReceived += frame.data.GetSize();
  entry->framesDropped += DropStaleFrames(*entry);
  // A view keeps its decoder across connections; only an H.264 connection's pictures are packets.
  if (entry->videoDecoder && entry->sessionType == Vis::kH264Session) {
    if (FAILED(_H264Decode(view, *entry, record, frame.data))) return E_FAIL;
    frame.data = std::exchange(entry->decodedFrame, Vorn::Binary());
    entry->decodedFrameSize = 0;
  }
  entry->frameQueue.push_back(std::move(frame));
  RequestDraw();
  return S_OK;
}

std::uint32_t KRO3DStreamingViewer::DropStaleFrames(ViewParameters& view) {
  std::uint32_t dropped = 0;
  while (view.frameQueue.size() > kMaxCumulatedEvents &&
         view.frameQueue.front().frameId == view.displayedFrameId) {
    view.frameQueue.pop_front();
    ++dropped;
  }
  return dropped;
}

HRESULT KRO3DStreamingViewer::GetStreamingCounters(unsigned int view,
                                                   StreamingCounters& counters) const {
  if (view >= _Views.size()) return E_INVALID_STATE;
  const ViewParameters& entry = _Views[view];
  // Frame threads count under the lock while the view is connected.
  std::optional<KROMutexLock> lock;
  if (entry.mutex) lock.emplace(*entry.mutex);
  counters = {entry.framesReceived, entry.framesDropped, entry.bytesReceived,
              entry.lastDecodeMicroseconds};
  return S_OK;
}
