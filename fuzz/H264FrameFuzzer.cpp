// Feeds an H.264 stream (Annex B) to an H.264 view as a rendering node of session type 3 sends it:
// one "StreamingEvent" record per access unit, received in turn, then the picture at the head of
// the view's queue presented. The view decodes with the real video component (libavcodec's
// "h264") and shows the picture through the self-sized converter.
//
// One decoder serves every input, as one connection's decoder serves a stream after a seek:
// opening one cost about two thirds of an input's time (large zeroed allocations, slice threads),
// so it is made once, by the view's own "needResize" path, and flushed after each input. What a
// flush keeps is the parameter sets (SPS, PPS): an input without its own may decode with those
// of an earlier one, so a finding that does not reproduce alone needs the corpus replayed first.
//
// An input sends at most kMaxPicturesPerInput access units, the rest of it ignored: four times the
// view's frame queue, so inputs still overflow it, while libFuzzer's mutations (which add start
// codes far faster than bytes) no longer make each input cost dozens of decoded pictures.
//
// Presentation runs once per input, on the oldest picture still queued, which the decoder handed
// over without a copy while it went on decoding the later ones: that is what this target adds to
// streaming_frame_fuzzer, which presents every converter's frames from arbitrary bytes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <dlfcn.h>
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "ITECVideoDecoder.h"
#include "KROCleaner.h"
#include "VOZ/Parameters.h"
#include "ViewerTestAccess.h"
#include "Vorn/Hypervisor.h"
#include "Vorn/NodeServer.h"
#include "frames/FrameImageConverter.h"

namespace {

// The context of the decoder that last decoded, for the flush between inputs: the component keeps
// it private, so the harness hears of it where the decoder hands libavcodec a packet.
AVCodecContext* g_decoding = nullptr;

}  // namespace

extern "C" int avcodec_send_packet(AVCodecContext* context, const AVPacket* packet) {
  using Send = int (*)(AVCodecContext*, const AVPacket*);
  static const auto real = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "avcodec_send_packet"));
  if (!real) std::abort();
  g_decoding = context;
  return real(context, packet);
}

extern "C" void avcodec_free_context(AVCodecContext** context) {
  using Free = void (*)(AVCodecContext**);
  static const auto real = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "avcodec_free_context"));
  if (!real) std::abort();
  if (context && *context == g_decoding) g_decoding = nullptr;
  real(context);
}

namespace {

constexpr char kServer[] = "RenderServer-h264";
constexpr char kSession[] = "fuzz";
constexpr std::size_t kMaxPicturesPerInput =
    4 * KRO3DStreamingViewerTestAccess::kMaxCumulatedEvents;

// The node the view is connected to, in this process. (The view's statistics reports, sent every
// hundred decoded pictures, never go: an input sends fewer, and its statistics go with it.)
struct FuzzedH264View {
  FuzzedH264View() : node(kServer, kSession) {
    const std::string url = "wss://render-krostream-fuzz.localhost/hypervisor";
    if (FAILED(hypervisor.ListenInProcess(url))) std::abort();
    node.SetFallbackHandler(
        [](const Vorn::CallRequest& request) { request.responder.Succeed(VOZ::Parameters()); });
    hypervisor.AddNode(node);
    viewer = new KRO3DStreamingViewer(&dialog, "fuzz", 0, 64, 48, 0);
    access = std::make_unique<KRO3DStreamingViewerTestAccess>(*viewer);
    if (!access->AttachNode(0, url, kServer, kSession, std::chrono::seconds(10))) std::abort();
    ViewParameters& view = access->View(0);
    view.sessionType = Vis::kH264Session;
    view.videoDecoderName = "VOVVideoDecoderFFMPEG";
    view.frameConverter = std::make_unique<SelfSizedFrameConverter>();
  }
  // What the connection of an H.264 view does: only a view that has a decoder decodes, and
  // "needResize" replaces it.
  void EnsureDecoder() {
    ViewParameters& view = access->View(0);
    if (!view.videoDecoder &&
        (FAILED(GetITECVideoDecoderFactory(view.videoDecoderName.ToStdString().c_str(),
                                           view.videoDecoder)) ||
         !view.videoDecoder)) {
      std::abort();
    }
  }
  ~FuzzedH264View() {
    access->Disconnect(0);
    access.reset();
    viewer->Release();
    KROCleaner::EndTransaction();
  }

  Vorn::Hypervisor hypervisor;
  Vorn::NodeServer node;
  KRODialog dialog{"fuzz"};
  KRO3DStreamingViewer* viewer = nullptr;
  std::unique_ptr<KRO3DStreamingViewerTestAccess> access;
};

struct Range {
  std::size_t begin, end;
};

// Where the NAL units start: the offsets of their start codes (00 00 01, or 00 00 00 01).
std::vector<std::size_t> StartCodes(const std::uint8_t* data, std::size_t size) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 3 <= size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      starts.push_back(i > 0 && data[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  return starts;
}

// The stream cut into access units, as an encoder sends them one per packet: a unit ends before
// the parameter sets, SEI or delimiter that follow its slices, and before the first slice of the
// next picture (first_mb_in_slice 0, a lone 1 bit). Bytes before the first start code go with
// the first unit.
std::vector<Range> AccessUnits(const std::uint8_t* data, std::size_t size) {
  std::vector<Range> units;
  const std::vector<std::size_t> starts = StartCodes(data, size);
  std::size_t unitBegin = 0;
  bool unitHasSlice = false;
  for (std::size_t n = 0; n < starts.size(); ++n) {
    const std::size_t next = n + 1 < starts.size() ? starts[n + 1] : size;
    const std::size_t header = starts[n] + (data[starts[n] + 2] == 1 ? 3 : 4);
    if (header >= next) continue;
    const int type = data[header] & 0x1f;
    const bool slice = type == 1 || type == 5;
    const bool firstSlice = slice && header + 1 < next && (data[header + 1] & 0x80) != 0;
    const bool startsPicture = firstSlice || type == 6 || type == 7 || type == 8 || type == 9;
    if (unitHasSlice && startsPicture && starts[n] > unitBegin) {
      units.push_back({unitBegin, starts[n]});
      unitBegin = starts[n];
      unitHasSlice = false;
    }
    unitHasSlice = unitHasSlice || slice;
  }
  if (size > unitBegin) units.push_back({unitBegin, size});
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Damaged streams are the point here: libavcodec's complaints about them only cost time.
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzedH264View fuzzed;
  // The stream of the view's connection starts once: its first packet replaces the connection's
  // decoder, through the view's own path; later inputs share the new one.
  static bool streamStarted = false;
  if (size == 0) return 0;
  fuzzed.EnsureDecoder();
  // One record for the input's packets, its keys written once and the changing ones overwritten:
  // building a record per packet cost nearly as much as decoding it.
  VOZ::Parameters record;
  record.WriteUint64("cameraTimestamp", 1);
  record.WriteString("serverId", kSession);
  record.WriteUint64("serverGradient", 16);
  if (!streamStarted) record.WriteBool("needResize", true);
  std::vector<Range> units = AccessUnits(data, size);
  if (units.size() > kMaxPicturesPerInput) units.resize(kMaxPicturesPerInput);
  std::uint64_t frameId = 0;
  for (const Range& unit : units) {
    // A copy, owned as a received message owns its buffers.
    record.WriteBuffer("colorImgBuffer",
                       Vorn::Binary::Copy(data + unit.begin, unit.end - unit.begin));
    record.WriteUint64("frameId", ++frameId);
    record.WriteUint64("latestResolvedCallId", frameId);
    fuzzed.access->OnReceiveStream(0, record);
    if (!streamStarted) record.WriteBool("needResize", false);
    streamStarted = true;
  }
  fuzzed.access->OnSwap();
  // What the input left goes with it: the pictures still queued (and the decoder memory they
  // hold), the statistics, the decoder's pictures and references. Inputs then free what they
  // allocate, and libFuzzer's per-input leak check (which re-runs and scans every input that ends
  // with more allocations than frees) runs on real leaks only.
  ViewParameters& view = fuzzed.access->View(0);
  view.frameQueue.clear();
  view.statistics.reset();
  if (g_decoding) avcodec_flush_buffers(g_decoding);
  KROCleaner::EndTransaction();
  return 0;
}
