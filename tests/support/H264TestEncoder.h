#pragma once

#include <cstddef>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// Encodes RGBA pictures of one size into H.264 the way a low-latency streaming service does, with
// libavcodec's libx264: one Annex B packet per picture, out at once (no B-frames, zero-latency
// tuning), the parameter sets repeated before every key frame, so that a new decoder can start at
// any of them. A test fails, and Encode gives nothing, when libx264 cannot be opened.
class H264TestEncoder {
 public:
  H264TestEncoder(int width, int height);
  ~H264TestEncoder();
  H264TestEncoder(const H264TestEncoder&) = delete;
  H264TestEncoder& operator=(const H264TestEncoder&) = delete;

  // The packet of `rgba` (rows of width × 4 bytes, top first); the first picture and those with
  // `keyFrame` become key frames. Empty on failure.
  std::vector<unsigned char> Encode(const std::vector<unsigned char>& rgba, bool keyFrame = false);

 private:
  struct Deleter {
    void operator()(AVCodecContext* context) const;
    void operator()(AVFrame* frame) const;
    void operator()(AVPacket* packet) const;
    void operator()(SwsContext* scaler) const;
  };
  std::unique_ptr<AVCodecContext, Deleter> _Context;
  std::unique_ptr<AVFrame, Deleter> _Frame;
  std::unique_ptr<AVPacket, Deleter> _Packet;
  std::unique_ptr<SwsContext, Deleter> _Scaler;
};

// A picture that tells wrong rows, columns and colours apart: colour gradients across and down,
// a dark disc and a light bar placed by `step`, so that successive steps move. RGBA, alpha 255.
std::vector<unsigned char> TestPicture(int width, int height, int step = 0);

// Peak signal-to-noise ratio in dB of `actual` against `expected`, two RGBA pictures of the same
// size, over their red, green and blue samples; infinity when they are equal, 0 when their sizes
// differ.
double RgbPsnr(const std::vector<unsigned char>& expected, const unsigned char* actual,
               std::size_t actualBytes);
