#include "session/H264Encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <mutex>

namespace Service {

namespace {

// A decoder that lost its place (or joined late) finds a key frame within this many frames, or
// at the next still.
constexpr int kKeyFrameInterval = 120;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = "";
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

struct H264Encoder::Codec {
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  std::int64_t next = 0;  // presentation number of the next picture

  ~Codec() {
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }
};

H264Encoder::H264Encoder() = default;

H264Encoder::~H264Encoder() = default;

bool H264Encoder::Open(int width, int height, std::string& error) {
  // x264 reports its statistics whenever a stream ends: the service's log is not the place.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
  codec_.reset();
  const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
  if (!x264) {
    error = "this libavcodec has no libx264 encoder";
    return false;
  }
  auto codec = std::make_unique<Codec>();
  codec->context = avcodec_alloc_context3(x264);
  codec->frame = av_frame_alloc();
  codec->packet = av_packet_alloc();
  if (!codec->context || !codec->frame || !codec->packet) {
    error = "out of memory for the H.264 encoder";
    return false;
  }
  AVCodecContext* context = codec->context;
  context->width = width;
  context->height = height;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = {1, 1000};
  context->gop_size = kKeyFrameInterval;
  context->max_b_frames = 0;
  // Frame threads would hold pictures back, and the renderer wants the other cores.
  context->thread_count = 1;
  // No global header: parameter sets go in band, before every key frame.
  context->flags &= ~AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(context->priv_data, "preset", "veryfast", 0);
  av_opt_set(context->priv_data, "tune", "zerolatency", 0);
  av_opt_set(context->priv_data, "forced-idr", "1", 0);
  av_opt_set(context->priv_data, "x264-params", "repeat-headers=1", 0);
  if (const int result = avcodec_open2(context, x264, nullptr); result < 0) {
    error = "cannot open libx264 for " + std::to_string(width) + " x " + std::to_string(height) +
            ": " + AvError(result);
    return false;
  }
  codec->frame->format = AV_PIX_FMT_YUV420P;
  codec->frame->width = width;
  codec->frame->height = height;
  if (const int result = av_frame_get_buffer(codec->frame, 0); result < 0) {
    error = "cannot allocate an H.264 picture: " + AvError(result);
    return false;
  }
  codec->scaler = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV420P,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!codec->scaler) {
    error = "libswscale cannot convert RGBA to YUV 4:2:0";
    return false;
  }
  codec_ = std::move(codec);
  return true;
}

Vorn::Binary H264Encoder::Encode(const unsigned char* rgba, int width, int height, bool keyFrame,
                                 std::string& error) {
  startedStream_ = !codec_ || codec_->context->width != width || codec_->context->height != height;
  if (startedStream_ && !Open(width, height, error)) return {};
  AVFrame* frame = codec_->frame;
  if (const int result = av_frame_make_writable(frame); result < 0) {
    error = "the H.264 picture cannot be written: " + AvError(result);
    return {};
  }
  const int stride = width * 4;
  sws_scale(codec_->scaler, &rgba, &stride, 0, height, frame->data, frame->linesize);
  frame->pts = codec_->next++;
  frame->pict_type = keyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  if (const int result = avcodec_send_frame(codec_->context, frame); result < 0) {
    error = "libx264 refused a picture: " + AvError(result);
    return {};
  }
  const int received = avcodec_receive_packet(codec_->context, codec_->packet);
  if (received < 0) {
    // Zero latency is the point: a held-back picture would be a frame late forever after.
    error = received == AVERROR(EAGAIN) ? "libx264 held a picture back"
                                        : "libx264 gave no packet: " + AvError(received);
    codec_.reset();
    return {};
  }
  Vorn::Binary packet = Vorn::Binary::Copy(codec_->packet->data, codec_->packet->size);
  av_packet_unref(codec_->packet);
  return packet;
}

}  // namespace Service
