#pragma once

#include <turbojpeg.h>

#include <cstddef>
#include <string>
#include <vector>

#include "Vorn/Binary.h"
#include "session/H264Encoder.h"

namespace Service {

// How a session's pictures travel: JPEG stills, raw pixels of the view's size, raw pixels behind
// their own width and height (little-endian 32-bit each), H.264 packets, or H.264 over WebRTC
// (the frames on the subscription then carry no picture).
enum class StreamFormat { Jpeg, ViewSized, SelfSized, H264, WebRtc };

const char* FormatName(StreamFormat format);
// Whether the format's pictures are H.264 access units.
bool IsH264(StreamFormat format);

// Turns rendered pixels (RGBA, rows bottom-up as OpenGL reads them, which is the order the
// clients show them in: no flip anywhere) into a frame's "colorImgBuffer". Raw pictures are
// read straight into the bytes that travel; JPEG and H.264 ones into a buffer kept for a
// re-encode.
class FrameEncoder {
 public:
  explicit FrameEncoder(StreamFormat format);
  ~FrameEncoder();
  FrameEncoder(const FrameEncoder&) = delete;
  FrameEncoder& operator=(const FrameEncoder&) = delete;

  StreamFormat GetFormat() const { return format_; }
  // Where the next picture's width × height × 4 bytes go.
  unsigned char* PixelsFor(int width, int height);
  // The frame of the pixels just written; quality (1..100) applies to JPEG, keyFrame to H.264.
  // Empty on failure, with the reason in error.
  Vorn::Binary Finish(int quality, std::string& error, bool keyFrame = false);
  // JPEG and H.264: whether the last pixels can be encoded again.
  bool CanReencode() const;
  // The last pixels once more: JPEG at another quality, H.264 as a key frame.
  Vorn::Binary Reencode(int quality, std::string& error);
  // H.264: the last frame begins a new stream, which a decoder must start afresh on.
  bool StartedStream() const { return video_.StartedStream(); }

 private:
  Vorn::Binary Compress(int quality, std::string& error);

  const StreamFormat format_;
  tjhandle compressor_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  H264Encoder video_;
  std::vector<unsigned char> pixels_;  // JPEG, H.264: the last picture
  std::vector<unsigned char> jpeg_;    // JPEG: compression room, reused
  char* raw_ = nullptr;                // raw: the frame being filled, handed over by Finish
};

}  // namespace Service
