#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "ITECVideoDecoder.h"
#include "IVisTexture.h"
#include "KRO3DRep.h"
#include "KRO3DViewpoint.h"
#include "KROMutex.h"
#include "KROPtr.h"
#include "KROStreamingErrorEvent.h"
#include "KROStreamingPickEvent.h"
#include "KROUnicodeString.h"
#include "TECIWebRTCClientSession.h"
#include "VisSessionType.h"
#include "Vorn/Binary.h"
#include "Vorn/NodeId.h"
#include "frames/FrameImageConverter.h"
#include "frames/KRO3DStreamingStatistics.h"
#include "frames/PendingFrame.h"

namespace VOZ {
class Node;
}

// One view of the streaming viewer; its index is its position in the viewer's table, which
// allocates it on its own so that it never moves. A non-null `mutex` means the view is connected;
// a thread that awaits it holds its own reference, since disconnection lets it go.
struct ViewParameters {
  ViewParameters() = default;
  ViewParameters(const ViewParameters&) = delete;
  ViewParameters& operator=(const ViewParameters&) = delete;

  std::shared_ptr<KROMutex> mutex;
  KROPtr<KRO3DViewpoint> viewpoint;
  unsigned int viewpointModifiedCallbackId = 0;
  unsigned int viewportModifiedCallbackId = 0;
  unsigned int viewpointActionEndedCallbackId = 0;
  KROUnicodeString sessionId;  // kept across disconnection
  KROUnicodeString serverName;
  Vis::SessionType sessionType = Vis::kJpegSession;
  VOZ::Node* clientNode = nullptr;
  Vorn::NodeId nodeId;
  IVisTexturePtr texture;
  KROPtr<KRO3DRep> backgroundRep;  // kept across reconnection
  std::deque<PendingFrame> frameQueue;
  // Call identifiers, guarded by `mutex`.
  std::uint64_t resolvedCallId = 0;
  std::uint64_t submittedCallId = 0;
  std::uint64_t displayedCallId = 0;
  KROUnicodeString displayedFrameId;
  bool animationActive = false;
  std::deque<KROPtr<KROStreamingPickEvent>> pickEventQueue;
  std::deque<KROPtr<KROStreamingErrorEvent>> errorEventQueue;
  std::unique_ptr<FrameImageConverter> frameConverter;
  // Written by a pick answer thread, taken by presentation; -1: none.
  std::atomic<float> pendingFocusDistance{-1.0f};
  bool active = false;
  std::int64_t subscriptionId = 0;
  TECIWebRTCClientSession_var webRTCSession;
  ITECVideoDecoder_var videoDecoder;  // kept across disconnection
  KROUnicodeString videoDecoderName;
  std::unique_ptr<KRO3DStreamingStatistics> statistics;
  std::uint32_t framesReceived = 0;
  std::uint32_t framesDropped = 0;
  std::uint64_t bytesReceived = 0;           // of the frames' pictures, for the host's counters
  std::uint32_t lastDecodeMicroseconds = 0;  // of the newest H.264 picture, for the host
  // Last decoded picture: 32-bit width, 32-bit height, then RGBA pixels.
  Vorn::Binary decodedFrame;
  std::int32_t decodedFrameSize = 0;
};
