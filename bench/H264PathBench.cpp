// The cost of an H.264 picture's way through the viewer, from the "StreamingEvent" record carrying
// its packet to the view's texture updated by the presentation at the end of the window's next draw
// (one _OnReceiveStream, which decodes under the view's lock into a self-sized picture, then one
// _OnSwap), against the least the same picture costs bare: libavcodec's H.264 decoder with the
// viewer's low-delay settings, and libswscale converting the picture to RGBA in a buffer of its
// size. 1280 x 720 and 1920 x 1080, the view's size in every case.
//
// The stream is a second of moving test pictures at 60 Hz, the first a key frame, encoded once
// as a low-latency service encodes and played in a loop. Each side decodes every packet in the
// same order with a decoder of its own, so that both start again at the key frame together.
// Each iteration times the bare work and the picture's path alike (ViewerPathBench.h).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "H264TestEncoder.h"
#include "KROSystem.h"
#include "ViewerPathBench.h"
#include "frames/FrameImageConverter.h"

namespace {

using namespace ViewerPathBench;

constexpr int kPictures = 60;

struct Deleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
  void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

// The packets of kPictures successive test pictures; empty when the encoder failed.
std::vector<std::vector<unsigned char>> EncodedStream(Size size) {
  H264TestEncoder encoder(size.width, size.height);
  std::vector<std::vector<unsigned char>> packets;
  for (int step = 0; step < kPictures; ++step) {
    packets.push_back(encoder.Encode(TestPicture(size.width, size.height, step)));
    if (packets.back().empty()) return {};
  }
  return packets;
}

// The least an H.264 picture costs: libavcodec decoding its packet with the settings of the
// viewer's decoder (low delay, slice threads only, one per core), libswscale converting the picture
// to RGBA in a buffer of its size.
class BareDecoder {
 public:
  explicit BareDecoder(const std::vector<std::vector<unsigned char>>& packets) {
    const AVCodec* const codec = avcodec_find_decoder_by_name("h264");
    _Context.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
    _Frame.reset(av_frame_alloc());
    if (!_Context || !_Frame) return;
    _Context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    _Context->thread_type = FF_THREAD_SLICE;
    _Context->thread_count = 0;
    if (avcodec_open2(_Context.get(), codec, nullptr) < 0) return;
    // Padded as libavcodec's bit readers need, before the clock.
    for (const std::vector<unsigned char>& bytes : packets) {
      std::unique_ptr<AVPacket, Deleter> packet(av_packet_alloc());
      if (!packet || av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0) return;
      std::memcpy(packet->data, bytes.data(), bytes.size());
      _Packets.push_back(std::move(packet));
    }
    _Opened = true;
  }

  // Decodes and converts the next packet of the loop.
  bool Run() {
    if (!_Opened || avcodec_send_packet(_Context.get(), _Packets[_Next].get()) < 0) return false;
    _Next = (_Next + 1) % _Packets.size();
    bool converted = false;
    while (avcodec_receive_frame(_Context.get(), _Frame.get()) == 0) converted = Convert();
    benchmark::DoNotOptimize(_Rgba.data());
    benchmark::ClobberMemory();
    return converted;
  }

 private:
  bool Convert() {
    const AVFrame& frame = *_Frame;
    const int rowBytes = frame.width * 4;
    if (!_Scaler) {
      _Scaler.reset(sws_getContext(frame.width, frame.height,
                                   static_cast<AVPixelFormat>(frame.format), frame.width,
                                   frame.height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr,
                                   nullptr));
      _Rgba.resize(static_cast<std::size_t>(rowBytes) * frame.height);
    }
    unsigned char* const rows[4] = {_Rgba.data(), nullptr, nullptr, nullptr};
    const int rowStrides[4] = {rowBytes, 0, 0, 0};
    return _Scaler && sws_scale(_Scaler.get(), frame.data, frame.linesize, 0, frame.height, rows,
                                rowStrides) == frame.height;
  }

  std::unique_ptr<AVCodecContext, Deleter> _Context;
  std::unique_ptr<AVFrame, Deleter> _Frame;
  std::unique_ptr<SwsContext, Deleter> _Scaler;
  std::vector<std::unique_ptr<AVPacket, Deleter>> _Packets;
  std::size_t _Next = 0;
  std::vector<unsigned char> _Rgba;
  bool _Opened = false;
};

void H264Path(benchmark::State& state, Size size) {
  const std::vector<std::vector<unsigned char>> packets = EncodedStream(size);
  if (packets.empty()) {
    state.SkipWithError("libx264 did not encode the pictures");
    return;
  }
  PresentingViewer presenting(size, std::make_unique<SelfSizedFrameConverter>());
  KRO3DStreamingViewerTestAccess& access = presenting.access;
  if (!presenting.connected) {
    state.SkipWithError("the view did not connect");
    return;
  }
  access.View(0).sessionType = Vis::kH264Session;
  if (FAILED(access.CreateTransportSession(0, Vis::kH264Session))) {
    state.SkipWithError("the view has no H.264 decoder");
    return;
  }
  std::vector<VOZ::Parameters> records;
  for (const std::vector<unsigned char>& packet : packets) records.push_back(StreamingEvent(packet));
  BareDecoder bare(packets);
  std::size_t next = 0;
  MeasurePath(
      state, presenting, size, Presentation::AtDrawEnd, [&] { return bare.Run(); },
      [&] {
        access.OnReceiveStream(0, records[next]);
        next = (next + 1) % records.size();
      });
}

}  // namespace

int main(int argc, char** argv) {
  // The software decoder, which the bare side runs too, whatever the machine's graphics card.
  KROOverrideGraphicCardVendorID(0);
  for (const Size size : kSizes) {
    // Enough iterations for two turns of the loop, key frames included.
    benchmark::RegisterBenchmark(Name("H264Frame", size).c_str(), H264Path, size)
        ->MinTime(2.0);
  }
  return RunAll(argc, argv, [](const RatioText& figure) {
    for (const Size size : kSizes) {
      if (const auto text = figure(Name("H264Frame", size))) {
        std::printf("h264 frame / bare libavcodec + libswscale %dx%d: %sgoal <= 1.15)\n",
                    size.width, size.height, text->c_str());
      }
    }
  });
}
