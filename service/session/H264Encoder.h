#pragma once

#include <memory>
#include <string>

#include "Vorn/Binary.h"

namespace Service {

// Encodes rendered pictures (RGBA, rows as they lie, bottom row first) into H.264 with libx264,
// one packet per picture and none held back: no B-frames, no look-ahead, so that a frame's packet
// leaves with it. Every key frame carries its parameter sets, so that a decoder may start at any
// key frame. Sides must be even (4:2:0 halves them).
class H264Encoder {
 public:
  H264Encoder();
  ~H264Encoder();
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

  // The packet of one picture; a new size starts a new stream with a key frame. Empty on failure,
  // with the reason in error.
  Vorn::Binary Encode(const unsigned char* rgba, int width, int height, bool keyFrame,
                      std::string& error);
  // Whether the last packet began a new stream (the first, or the first after a new size): a
  // decoder must start afresh on it.
  bool StartedStream() const { return startedStream_; }

 private:
  struct Codec;
  bool Open(int width, int height, std::string& error);

  std::unique_ptr<Codec> codec_;
  bool startedStream_ = false;
};

}  // namespace Service
