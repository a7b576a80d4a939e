#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "KROBaseUnknown.h"
#include "KROPtr.h"
#include "KROResult.h"

// A video decoder of the video component: H.264 packets in, pictures out. One decoder serves one
// stream, one packet at a time; what GetDecoded* return stays valid until the next DecodePacket.
class ITECVideoDecoder : public KROBaseUnknown {
 public:
  // Decodes one packet (Annex B byte stream, one access unit). True when a picture came out.
  virtual bool DecodePacket(const unsigned char* packet, const std::uint64_t& size) = 0;
  // The picture: rows of GetDecodedWidth() RGBA pixels one after the other, in the order the
  // encoder was given them; GetDecodedSize() bytes in all.
  virtual const unsigned char* GetDecodedData() = 0;
  virtual int GetDecodedWidth() = 0;
  virtual int GetDecodedHeight() = 0;
  virtual int GetDecodedSize() = 0;
  // Hands the picture of the last DecodePacket over without a copy: returns the address
  // kFrameHeadroom bytes in front of GetDecodedData(), bytes that are the caller's to write, and
  // sets `owner` to what keeps the picture alive; the decoder writes none of it again while
  // `owner` lives. Null where there is no picture or the decoder cannot hand pictures over: the
  // caller then copies GetDecodedData().
  static constexpr std::size_t kFrameHeadroom = 8;
  virtual unsigned char* TakeDecodedFrame(std::shared_ptr<const void>& /*owner*/) {
    return nullptr;
  }

 protected:
  ~ITECVideoDecoder() override = default;
};

using ITECVideoDecoder_var = KROPtr<ITECVideoDecoder>;

// Makes a decoder of the implementation `name`: "VOVVideoDecoderFFMPEG" (libavcodec in software)
// or "VOVVideoDecoderNVidia" (NVIDIA's hardware decoder through libavcodec). A negative result
// and an empty `decoder` for an unknown name or an implementation this machine cannot run.
HRESULT GetITECVideoDecoderFactory(const char* name, ITECVideoDecoder_var& decoder);

// Tests put a maker of their own in the factory's place; an empty function restores the real
// factory. Returns the maker it replaced.
using VideoDecoderMaker = std::function<HRESULT(const char* name, ITECVideoDecoder_var& decoder)>;
VideoDecoderMaker ReplaceITECVideoDecoderFactory(VideoDecoderMaker maker);
