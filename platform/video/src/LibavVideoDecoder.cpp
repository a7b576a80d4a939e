#include "LibavVideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Pictures beyond any screen a view fills are refused, and their memory never asked for.
constexpr int kMaxPictureSide = 8192;

// A stream from the network may be damaged; the decoder says so by its result, and libavcodec's
// complaints about it drop from error to verbose level instead of filling the host's standard
// error.
constexpr int kQuieterLogLevels = AV_LOG_VERBOSE - AV_LOG_ERROR;

}  // namespace

KRO_IMPLEMENT_CLASS(LibavVideoDecoder, KROBaseUnknown)

void LibavVideoDecoder::ContextDeleter::operator()(AVCodecContext* context) const {
  avcodec_free_context(&context);
}
void LibavVideoDecoder::FrameDeleter::operator()(AVFrame* frame) const {
  av_frame_free(&frame);
}
void LibavVideoDecoder::PacketDeleter::operator()(AVPacket* packet) const {
  av_packet_free(&packet);
}

LibavVideoDecoder::~LibavVideoDecoder() = default;

HRESULT LibavVideoDecoder::Create(const char* codecName, ITECVideoDecoder_var& decoder) {
  decoder = nullptr;
  const auto made = KROPtr<LibavVideoDecoder>::Adopt(new LibavVideoDecoder);
  const HRESULT result = made->Open(codecName);
  if (SUCCEEDED(result)) decoder = made;
  return result;
}

HRESULT LibavVideoDecoder::Open(const char* codecName) {
  const AVCodec* const codec = avcodec_find_decoder_by_name(codecName);
  if (!codec) return E_FAIL;
  _Context.reset(avcodec_alloc_context3(codec));
  _Packet.reset(av_packet_alloc());
  _Frame.reset(av_frame_alloc());
  if (!_Context || !_Packet || !_Frame) return E_FAIL;
  _Context->log_level_offset = kQuieterLogLevels;
  // Each picture out as soon as its packet is in: no reordering delay (the streams carry no
  // B-frames) and, for NVIDIA's decoder, no display queue.
  _Context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  // Frame threads would hold every picture back by one packet per thread; slice threads share
  // the work of one picture, when the encoder cut it into slices, and hold nothing back.
  _Context->thread_type = FF_THREAD_SLICE;
  _Context->thread_count = 0;  // one per core
  _Context->max_pixels = static_cast<std::int64_t>(kMaxPictureSide) * kMaxPictureSide;
  // A damaged slice fails its packet instead of leaving part of the picture old memory...
  _Context->err_recognition |= AV_EF_EXPLODE;
  if (avcodec_open2(_Context.get(), codec, nullptr) < 0) return E_FAIL;
  // ...but with slice threads libavcodec drops what each slice's decoding returns, so a picture
  // whose last slices were cut off would still come out, half of it garbage. libavcodec lets its
  // user take over how slices are run; this decoder runs them with libavcodec's own runner and
  // reads their results.
  _LibavRunSlices = _Context->execute;
  _Context->execute = &LibavVideoDecoder::RunSlices;
  _Context->opaque = this;
  return S_OK;
}

int LibavVideoDecoder::RunSlices(AVCodecContext* context, SliceJob job, void* slices, int* results,
                                 int count, int sliceSize) {
  auto* const self = static_cast<LibavVideoDecoder*>(context->opaque);
  if (!results) {
    self->_SliceResults.assign(static_cast<std::size_t>(count), 0);
    results = self->_SliceResults.data();
  }
  const int ran = self->_LibavRunSlices(context, job, slices, results, count, sliceSize);
  self->_SliceFailed = self->_SliceFailed ||
                       std::any_of(results, results + count, [](int result) { return result < 0; });
  return ran;
}

bool LibavVideoDecoder::DecodePacket(const unsigned char* packet, const std::uint64_t& size) {
  _Picture.Clear();
  if (!packet || size == 0 || size > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return false;
  // libavcodec's bit readers read ahead past a packet's end; a copy followed by zeroed padding
  // keeps them inside memory of ours whatever the packet holds.
  if (av_new_packet(_Packet.get(), static_cast<int>(size)) < 0) return false;
  _SliceFailed = false;
  std::memcpy(_Packet->data, packet, size);
  const int sent = avcodec_send_packet(_Context.get(), _Packet.get());
  av_packet_unref(_Packet.get());
  if (sent < 0) return false;
  // Every picture ready is taken, so that none waits for the next packet; the last one shows.
  bool decoded = false;
  while (avcodec_receive_frame(_Context.get(), _Frame.get()) == 0) {
    decoded = !_SliceFailed && _Frame->width <= kMaxPictureSide &&
              _Frame->height <= kMaxPictureSide && _Picture.Convert(*_Frame);
  }
  if (!decoded) _Picture.Clear();
  return decoded;
}
