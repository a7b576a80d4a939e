#pragma once

#include <cstdint>
#include <functional>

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
