#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ITECVideoDecoder.h"
#include "RgbaConverter.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// A decoder of the component over one of libavcodec's H.264 decoders, set for the least delay:
// every packet gives its picture at once, never held back for reordering or for frame threads.
// Its pictures are RGBA in memory the decoder owns and reuses; a packet that gives no picture
// leaves GetDecodedData null and the sizes 0. Used by one thread at a time.
class LibavVideoDecoder : public ITECVideoDecoder {
  KRO_DECLARE_CLASS(LibavVideoDecoder)
 public:
  // A new decoder over libavcodec's decoder `codecName` in `decoder`; E_FAIL, and `decoder`
  // empty, when libavcodec has no such decoder or it cannot start on this machine.
  static HRESULT Create(const char* codecName, ITECVideoDecoder_var& decoder);

  // False for a null or empty packet, one larger than libavcodec takes, a packet the decoder
  // refuses, one that completes no picture, a picture with a damaged or cut slice, and a picture
  // with a side over 8192 pixels.
  bool DecodePacket(const unsigned char* packet, const std::uint64_t& size) override;
  const unsigned char* GetDecodedData() override { return _Picture.GetPixels(); }
  int GetDecodedWidth() override { return _Picture.GetWidth(); }
  int GetDecodedHeight() override { return _Picture.GetHeight(); }
  int GetDecodedSize() override { return _Picture.GetByteCount(); }
  unsigned char* TakeDecodedFrame(std::shared_ptr<const void>& owner) override {
    return _Picture.Take(owner, kFrameHeadroom);
  }

 protected:
  ~LibavVideoDecoder() override;

 private:
  struct ContextDeleter {
    void operator()(AVCodecContext* context) const;
  };
  struct FrameDeleter {
    void operator()(AVFrame* frame) const;
  };
  struct PacketDeleter {
    void operator()(AVPacket* packet) const;
  };

  using SliceJob = int (*)(AVCodecContext*, void*);
  using SliceRunner = int (*)(AVCodecContext*, SliceJob, void*, int*, int, int);

  LibavVideoDecoder() = default;
  HRESULT Open(const char* codecName);
  // Runs a picture's slices on libavcodec's threads and notes one that failed.
  static int RunSlices(AVCodecContext* context, SliceJob job, void* slices, int* results, int count,
                       int sliceSize);

  std::unique_ptr<AVCodecContext, ContextDeleter> _Context;
  std::unique_ptr<AVPacket, PacketDeleter> _Packet;
  std::unique_ptr<AVFrame, FrameDeleter> _Frame;
  SliceRunner _LibavRunSlices = nullptr;
  std::vector<int> _SliceResults;
  bool _SliceFailed = false;
  RgbaConverter _Picture;
};
