#include <cstdio>
#include <limits>
#include <new>

#include "KRO3DStreamingViewer.h"
#include "KROSystem.h"
#include "frames/FrameImageConverter.h"
#include "frames/FrameRateReport.h"
#include "frames/PendingFrame.h"
#include "frames/WebRTCFrameContext.h"
#include "viewer/LockedView.h"
#include "viewer/ViewParameters.h"
#include "viewer/WallClock.h"

namespace {

constexpr std::uint64_t kBytesPerPixel = 4;

// Bytes of a self-sized frame of width × height, or 0 when no such frame can be made: a side of
// 0 or less, or a size beyond what a frame and the host image can hold.
std::size_t SelfSizedFrameBytes(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  constexpr std::uint64_t kMaxBytes = std::numeric_limits<int>::max();
  if (pixels > (kMaxBytes - SelfSizedFrameConverter::kHeaderSize) / kBytesPerPixel) return 0;
  return static_cast<std::size_t>(pixels * kBytesPerPixel + SelfSizedFrameConverter::kHeaderSize);
}

}  // namespace

// The frame callback of every WebRTC session, on a streaming thread of the WebRTC component.
void KRO3DStreamingViewer::_FrameReadyCB(const unsigned char* pixels, int width, int height,
                                         int /*reserved*/, const void* context) {
  const auto* frameContext = static_cast<const WebRTCFrameContext*>(context);
  KRO3DStreamingViewer* viewer = frameContext ? frameContext->viewer : nullptr;
  const std::uint64_t now = viewer ? viewer->_WallClock() : WallClockMilliseconds();
  if (const auto line = FrameRateReport::Process().Count(now)) {
    std::fputs(line->c_str(), stdout);
    std::fflush(stdout);
  }
  if (!frameContext) KROFatalError("AssertionFailed:p");
  if (!viewer) KROFatalError("AssertionFailed:pViewer");
  viewer->QueueWebRTCFrame(frameContext->viewIndex, pixels, width, height);
}

// The copy is made before the view's lock is taken, so that presentation never waits for it.
void KRO3DStreamingViewer::QueueWebRTCFrame(std::int32_t viewIndex, const unsigned char* pixels,
                                            int width, int height) {
  const std::size_t size = SelfSizedFrameBytes(width, height);
  if (viewIndex < 0 || !pixels || size == 0) return;
  char* bytes = new (std::nothrow) char[size];
  if (!bytes) return;
  PendingFrame frame;
  frame.data = Vorn::Binary(bytes, size, Vorn::deallocateArrayChar);
  auto* header = reinterpret_cast<unsigned char*>(bytes);
  SelfSizedFrameConverter::WriteHeader(header, static_cast<std::uint32_t>(width),
                                       static_cast<std::uint32_t>(height));
  std::copy(pixels, pixels + (size - SelfSizedFrameConverter::kHeaderSize),
            header + SelfSizedFrameConverter::kHeaderSize);

  {
    LockedView entry(_Views, static_cast<std::size_t>(viewIndex));
    if (!entry) return;
    DropStaleFrames(*entry);
    entry->frameQueue.push_back(std::move(frame));
  }
  RequestDraw();
}
