/*
 * Wraps libavcodec's libx264 encoder behind a libswscale conversion from RGBA to planar YUV 4:2:0,
 * and adds two picture helpers for tests that check decoded output. The constructor stores
 * _Context only once every resource is ready, so Encode's check on _Context covers every earlier
 * failure. Each Encode converts into the one reused frame, sends it and asks for one packet
 * straight away, relying on the zero-latency settings without B-frames to give one out per
 * picture. TestPicture builds inputs whose shapes move with step, and RgbPsnr scores a decoded
 * picture against them.
 */
#include "H264TestEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

void H264TestEncoder::Deleter::operator()(AVCodecContext* context) const {
  avcodec_free_context(&context);
}
void H264TestEncoder::Deleter::operator()(AVFrame* frame) const {
  av_frame_free(&frame);
}
void H264TestEncoder::Deleter::operator()(AVPacket* packet) const {
  av_packet_free(&packet);
}
void H264TestEncoder::Deleter::operator()(SwsContext* scaler) const {
  sws_freeContext(scaler);
}

H264TestEncoder::H264TestEncoder(int width, int height) {
  const AVCodec* const codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) {
    ADD_FAILURE() << "libavcodec has no libx264 encoder";
    return;
  }
  // The context stays local until it opens, so a constructor that fails on the way leaves _Context
  // null.
  std::unique_ptr<AVCodecContext, Deleter> context(avcodec_alloc_context3(codec));
  _Frame.reset(av_frame_alloc());
  _Packet.reset(av_packet_alloc());
  if (!context || !_Frame || !_Packet) return;
  // Shifts the level of the encoder's messages from info to verbose, below what is printed by
  // default, to quiet x264's banner lines.
  context->log_level_offset = AV_LOG_VERBOSE - AV_LOG_INFO;  // x264's banner lines
  context->width = width;
  context->height = height;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  // With pts advanced by one per Encode, successive pictures are 1/60 s apart.
  context->time_base = {1, 60};
  context->max_b_frames = 0;
  // 600 pictures at 60 per second is ten seconds between key frames the encoder would choose
  // itself.
  context->gop_size = 600;  // key frames when asked for, in the span of a test
  av_opt_set(context->priv_data, "preset", "ultrafast", 0);
  av_opt_set(context->priv_data, "tune", "zerolatency", 0);
  av_opt_set(context->priv_data, "forced-idr", "1", 0);
  av_opt_set(context->priv_data, "x264-params", "repeat-headers=1", 0);
  if (avcodec_open2(context.get(), codec, nullptr) < 0) {
    ADD_FAILURE() << "libx264 does not open for " << width << " x " << height;
    return;
  }
  _Frame->format = AV_PIX_FMT_YUV420P;
  _Frame->width = width;
  _Frame->height = height;
  _Frame->pts = 0;
  // Same size in and out: the scaler only converts RGBA into the 4:2:0 planes.
  _Scaler.reset(sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV420P,
                               SWS_BILINEAR, nullptr, nullptr, nullptr));
  // Alignment 0 lets libav choose; linesize may then exceed width, which sws_scale follows through
  // _Frame->linesize.
  if (av_frame_get_buffer(_Frame.get(), 0) < 0 || !_Scaler) return;
  _Context = std::move(context);
}

H264TestEncoder::~H264TestEncoder() = default;

std::vector<unsigned char> H264TestEncoder::Encode(const std::vector<unsigned char>& rgba,
                                                   bool keyFrame) {
  if (!_Context) return {};
  const int width = _Context->width;
  const int height = _Context->height;
  // A 320 x 240 picture must be 320 * 240 * 4 = 307200 bytes.
  if (rgba.size() != static_cast<std::size_t>(width) * height * 4) {
    ADD_FAILURE() << "a picture of " << rgba.size() << " bytes for " << width << " x " << height;
    return {};
  }
  // The encoder may still hold a reference to the buffers of the last picture; this gives the
  // frame buffers of its own before they are overwritten.
  if (av_frame_make_writable(_Frame.get()) < 0) return {};
  const unsigned char* const rows[4] = {rgba.data(), nullptr, nullptr, nullptr};
  const int rowBytes[4] = {width * 4, 0, 0, 0};
  sws_scale(_Scaler.get(), rows, rowBytes, 0, height, _Frame->data, _Frame->linesize);
  _Frame->pict_type = keyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  const bool sent = avcodec_send_frame(_Context.get(), _Frame.get()) >= 0;
  // pts advances even when sending fails, so timestamps keep increasing.
  ++_Frame->pts;
  // One receive per send: a picture the encoder holds back makes this call return empty.
  if (!sent || avcodec_receive_packet(_Context.get(), _Packet.get()) < 0) return {};
  // Copied out before av_packet_unref, which releases the packet's data so the packet can take the
  // next picture's.
  std::vector<unsigned char> packet(_Packet->data, _Packet->data + _Packet->size);
  av_packet_unref(_Packet.get());
  return packet;
}

std::vector<unsigned char> TestPicture(int width, int height, int step) {
  std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * height * 4);
  // With width 320 and step 3, discX = 80 + 24 % 160 = 104; as step * 8 wraps at 160, the disc
  // returns to its start every 20 steps.
  const int discX = width / 4 + step * 8 % (width / 2);
  const int discY = height / 2;
  const int radius = height / 5;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* const pixel = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      const bool inDisc = (x - discX) * (x - discX) + (y - discY) * (y - discY) < radius * radius;
      // The bar starts further right as step grows; at width 320 it starts past x = 160 + 4 *
      // step, so from step 40 no pixel is in it.
      const bool inBar = y > height * 3 / 4 && y < height * 7 / 8 && x > width / 2 + step * 4;
      // Red rises across the picture, green down it, and blue falls along the diagonal, so swapped
      // rows, columns or channels change the values.
      pixel[0] = static_cast<unsigned char>(x * 255 / width);
      pixel[1] = static_cast<unsigned char>(y * 255 / height);
      pixel[2] = static_cast<unsigned char>(255 - (x + y) * 255 / (width + height));
      if (inDisc) pixel[0] = pixel[1] = pixel[2] = 30;
      if (inBar) pixel[0] = pixel[1] = pixel[2] = 230;
      pixel[3] = 255;
    }
  }
  return rgba;
}

double RgbPsnr(const std::vector<unsigned char>& expected, const unsigned char* actual,
               std::size_t actualBytes) {
  // A null, differently sized or empty picture scores 0.
  if (!actual || actualBytes != expected.size() || expected.empty()) return 0;
  double squares = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i % 4 == 3) continue;  // alpha
    const int difference = expected[i] - actual[i];
    squares += difference * difference;
  }
  // Only colour samples count: 320 x 240 pixels give 76800 * 3 = 230400.
  const double meanSquare = squares / static_cast<double>(expected.size() / 4 * 3);
  if (meanSquare == 0) return std::numeric_limits<double>::infinity();
  // A mean square of 6.5 gives 10 * log10(65025 / 6.5), about 40 dB.
  return 10 * std::log10(255.0 * 255.0 / meanSquare);
}
