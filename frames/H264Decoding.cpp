/*
 * Decodes one H.264 packet into a self-sized frame kept on the view, from which _OnReceiveStream
 * moves it into the frame queue. Server metadata is read, the statistics object is created on
 * first use, and the decoder is replaced when the record asks for a resize. The decoded pixels are
 * taken from the decoder or copied, leaving kHeaderSize bytes in front for the width and height
 * header. Decode timings and counters then go to the statistics and to lastDecodeMicroseconds.
 */
#include <chrono>
#include <cstring>
#include <limits>
#include <new>

#include "KRO3DStreamingViewer.h"
#include "VOZ/Parameters.h"
#include "Vorn/Binary.h"
#include "frames/FrameImageConverter.h"
#include "viewer/ViewParameters.h"

// Runs on the node thread that delivers the view's records, under the view's lock.
HRESULT KRO3DStreamingViewer::_H264Decode(unsigned int /*viewIndex*/, ViewParameters& view,
                                          const VOZ::Parameters& record,
                                          const Vorn::Binary& packet) {
  const std::uint64_t receiveTime = _WallClock();
  std::uint64_t cameraTimestamp = 0;
  std::uint64_t serverFrameId = 0;
  std::string serverId;
  std::uint64_t serverGradient = 0;
  std::uint64_t latestResolvedCallId = 0;
  // Read results are not checked; these values only feed the statistics call at the end.
  record.ReadUint64("cameraTimestamp", cameraTimestamp);
  record.ReadUint64("frameId", serverFrameId);
  record.ReadString("serverId", serverId);
  record.ReadUint64("serverGradient", serverGradient);
  record.ReadUint64("latestResolvedCallId", latestResolvedCallId);
  if (!view.statistics) {
    // Created once per view and bound to its node and id.
    view.statistics = std::make_unique<KRO3DStreamingStatistics>(view.clientNode, view.nodeId);
  }
  bool needResize = false;
  record.ReadBool("needResize", needResize);
  if (needResize) {
    // The old decoder goes even when no new one comes: its stream has ended.
    view.videoDecoder = nullptr;
    // The decoder name stored on the view selects which factory decoder is built.
    if (FAILED(GetITECVideoDecoderFactory(view.videoDecoderName.ToStdString().c_str(),
                                          view.videoDecoder)) ||
        !view.videoDecoder) {
      return E_FAIL;
    }
  }

  const std::uint64_t decodeStart = _WallClock();
  const auto preciseStart = std::chrono::steady_clock::now();
  const std::uint64_t packetSize = packet.GetSize();
  const bool decoded = view.videoDecoder->DecodePacket(packet.GetData(), packetSize);
  const unsigned char* pixels = view.videoDecoder->GetDecodedData();
  const int size = view.videoDecoder->GetDecodedSize();
  constexpr int kHeader = static_cast<int>(SelfSizedFrameConverter::kHeaderSize);
  static_assert(ITECVideoDecoder::kFrameHeadroom == SelfSizedFrameConverter::kHeaderSize);
  // The bound keeps size + kHeader within int: with kHeader 8, a size of INT_MAX - 7 is rejected.
  if (!decoded || !pixels || size <= 0 || size > std::numeric_limits<int>::max() - kHeader) {
    return E_FAIL;
  }
  // The decoder's own memory when it hands it over, with room for the header in front; else one
  // copy.
  std::shared_ptr<const void> owner;
  // A decoder's own buffer comes with kFrameHeadroom bytes in front, which the static_assert above
  // ties to the header size.
  std::uint8_t* frame = view.videoDecoder->TakeDecodedFrame(owner);
  if (!frame) {
    // Pixels start after kHeader bytes so the header can be written in front; allocation failure
    // returns E_FAIL.
    std::shared_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[size + kHeader]);
    if (!copy) return E_FAIL;
    std::memcpy(copy.get() + kHeader, pixels, static_cast<std::size_t>(size));
    frame = copy.get();
    owner = std::move(copy);
  }
  const std::int32_t width = view.videoDecoder->GetDecodedWidth();
  const std::int32_t height = view.videoDecoder->GetDecodedHeight();
  SelfSizedFrameConverter::WriteHeader(frame, static_cast<std::uint32_t>(width),
                                       static_cast<std::uint32_t>(height));
  // `owner` keeps the memory alive inside the Binary; a 1920×1080 picture of 8,294,400 bytes gives
  // 8,294,408 with the header.
  view.decodedFrame =
      Vorn::Binary(std::move(owner), frame, static_cast<std::size_t>(size) + kHeader);
  view.decodedFrameSize = size + kHeader;
  // Kept in 16 bits, as reported.
  const auto decodeDuration = static_cast<std::uint16_t>(_WallClock() - decodeStart);
  // Measured on the steady clock, so wall-clock jumps do not affect it; GetStreamingCounters
  // reports it.
  view.lastDecodeMicroseconds =
      static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now() - preciseStart)
                                     .count());

  // Counters are passed as they stand for this frame, under the view's lock.
  view.statistics->RecordFrame(KROUnicodeString(serverId), serverFrameId, view.framesReceived,
                               view.framesDropped, receiveTime, decodeDuration, serverGradient,
                               latestResolvedCallId, cameraTimestamp);
  return S_OK;
}
