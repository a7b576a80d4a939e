// The cost of a frame's way through the viewer, from the "StreamingEvent" record a view's node
// delivers to the view's texture updated by the next presentation (one _OnReceiveStream, then one
// _OnSwap that presents the frame), against the least the same pixels cost bare: libjpeg-turbo
// decoding the JPEG into a buffer of the same size, or one memcpy of a raw frame. 1280 x 720 and
// 1920 x 1080, the view's size in every case.
//
// The host runs _OnSwap at the end of each of the window's draws, where the draw it asks for is
// left to the event loop's next pass: that is the frame's path, and what the goals apply to. Run
// on its own, _OnSwap also composes the window at once (the host's cost of any draw, frames or
// not); that figure is printed too.
//
// Each iteration does the bare work, then the frame's path, each timed on the thread's CPU clock,
// so that the machine's speed, which drifts over seconds on a shared VM, weighs on both alike.
// A repetition's figures are the medians over its iterations: "ratio" of the path to the bare work,
// "path_us" and "bare_us" (Time and CPU are whole iterations, compose included). The program
// prints at the end each ratio's median over the repetitions and its coefficient of variation.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BenchmarkFigures.h"
#include "IVisTexture.h"
#include "KROCleaner.h"
#include "KROEventSubscriber.h"
#include "KROGraphicWindow.h"
#include "ScriptedRenderingNode.h"
#include "VOZ/RecordCodec.h"
#include "ViewerTestAccess.h"
#include "frames/FrameImageConverter.h"

namespace {

struct Size {
  int width;
  int height;
};
constexpr Size kSizes[] = {{1280, 720}, {1920, 1080}};

std::string Name(const char* what, Size size) {
  return std::string(what) + "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
}

// A picture that costs a decoder what a rendered one does: smooth shading, hard edges and a
// little noise, rather than a flat colour that compresses to nothing.
std::vector<unsigned char> Picture(Size size) {
  std::vector<unsigned char> rgba(static_cast<std::size_t>(size.width) * size.height * 4);
  std::minstd_rand noise(7);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      unsigned char* pixel = rgba.data() + (static_cast<std::size_t>(y) * size.width + x) * 4;
      const int dx = x - size.width / 2;
      const int dy = y - size.height / 2;
      const bool disc = dx * dx + dy * dy < size.height * size.height / 9;
      const bool stripe = (x / 40 + y / 30) % 7 == 0;
      const int grain = static_cast<int>(noise() % 9) - 4;
      const int red =
          disc ? 200 - dx * dx * 100 / (size.height * size.height / 9) : x * 255 / size.width;
      const int green = stripe ? 40 : y * 255 / size.height;
      const int blue = disc ? 60 : 255 - (x + y) * 255 / (size.width + size.height);
      pixel[0] = static_cast<unsigned char>(std::clamp(red + grain, 0, 255));
      pixel[1] = static_cast<unsigned char>(std::clamp(green + grain, 0, 255));
      pixel[2] = static_cast<unsigned char>(std::clamp(blue + grain, 0, 255));
      pixel[3] = 255;
    }
  }
  return rgba;
}

// The picture as a JPEG of quality 80, 4:2:0 as the service encodes.
std::vector<unsigned char> Jpeg(Size size) {
  const std::vector<unsigned char> rgba = Picture(size);
  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  tjCompress2(encoder, rgba.data(), size.width, 0, size.height, TJPF_RGBA, &jpeg, &jpegSize,
              TJSAMP_420, 80, 0);
  std::vector<unsigned char> bytes(jpeg, jpeg + jpegSize);
  tjFree(jpeg);
  tjDestroy(encoder);
  return bytes;
}

std::vector<unsigned char> SelfSized(Size size) {
  std::vector<unsigned char> bytes(SelfSizedFrameConverter::kHeaderSize);
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<unsigned char>(static_cast<std::uint32_t>(size.width) >> (8 * i));
    bytes[4 + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(size.height) >> (8 * i));
  }
  const std::vector<unsigned char> rgba = Picture(size);
  bytes.insert(bytes.end(), rgba.begin(), rgba.end());
  return bytes;
}

// The record a view's node delivers: decoded from a message, its picture pointing into it.
VOZ::Parameters StreamingEvent(const std::vector<unsigned char>& picture) {
  VOZ::Parameters sent;
  sent.WriteBuffer("colorImgBuffer", Vorn::Binary::Copy(picture.data(), picture.size()));
  sent.WriteUint64("latestResolvedCallId", 42);
  VOZ::Parameters received;
  VOZ::DecodeRecord(std::make_shared<const std::vector<unsigned char>>(VOZ::EncodeRecord(sent)),
                    received);
  return received;
}

enum class Format { Jpeg, ViewSized, SelfSized };

std::vector<unsigned char> FrameBytes(Format format, Size size) {
  switch (format) {
    case Format::Jpeg:
      return Jpeg(size);
    case Format::ViewSized:
      return Picture(size);
    case Format::SelfSized:
      return SelfSized(size);
  }
  return {};
}

std::unique_ptr<FrameImageConverter> Converter(Format format) {
  switch (format) {
    case Format::Jpeg:
      return std::make_unique<JpegFrameConverter>();
    case Format::ViewSized:
      return std::make_unique<ViewSizedFrameConverter>();
    case Format::SelfSized:
      return std::make_unique<SelfSizedFrameConverter>();
  }
  return nullptr;
}

// A viewer in an exposed window of the frame's size whose view 0 is connected to a rendering node
// and converts frames as a connection of that format would.
struct PresentingViewer {
  static constexpr const char* kServer = "RenderServer";
  static constexpr const char* kSession = "bench";

  PresentingViewer(Format format, Size size)
      : viewer(new KRO3DStreamingViewer(&dialog, "bench", 0, size.width, size.height, 0)),
        access(*viewer) {
    connected = access.AttachNode(0, node.GetUrl(), kServer, kSession, std::chrono::seconds(60));
    if (!connected) return;
    Window()->Expose();
    access.View(0).frameConverter = Converter(format);
  }
  ~PresentingViewer() {
    KROCleaner::EndTransaction();
    viewer->Release();
    KROCleaner::EndTransaction();
  }
  KROGraphicWindow* Window() const { return static_cast<KROGraphicWindow*>(viewer->GetSupport()); }

  TestSupport::ScriptedRenderingNode node{kServer, kSession, TestSupport::Transport::InProcess};
  KRODialog dialog{"bench"};
  KRO3DStreamingViewer* viewer;
  KRO3DStreamingViewerTestAccess access;
  bool connected = false;
};

// Runs an action at the end of each of a window's draws, as the viewer's presentation runs.
class AtDrawEnd : public KROEventSubscriber {
 public:
  AtDrawEnd(KROGraphicWindow& window, std::function<void()> action)
      : _Window(window), _Action(std::move(action)) {
    _Id = AddCallback(&_Window, KROGraphicWindow::GRAPHICWINDOW_ENDING_DRAW(), &AtDrawEnd::Run, 0);
  }
  void Unsubscribe() { RemoveCallback(&_Window, _Id); }

 private:
  void Run(const char*, KROBaseUnknown*, KRONotification*, KROSubscriberData, KROCallbackId) {
    _Action();
  }
  KROGraphicWindow& _Window;
  const std::function<void()> _Action;
  KROCallbackId _Id = 0;
};

// Seconds of CPU this thread has used.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The least the frame's pixels cost: decoding its JPEG, or copying it, into a buffer of its size.
class BareWork {
 public:
  BareWork(Format format, Size size)
      : _Format(format), _Size(size), _Frame(FrameBytes(format, size)) {
    _Output.resize(format == Format::Jpeg ? static_cast<std::size_t>(size.width) * size.height * 4
                                          : _Frame.size());
    if (format == Format::Jpeg) _Decoder = tjInitDecompress();
  }
  ~BareWork() {
    if (_Decoder) tjDestroy(_Decoder);
  }
  BareWork(const BareWork&) = delete;
  BareWork& operator=(const BareWork&) = delete;

  const std::vector<unsigned char>& Frame() const { return _Frame; }
  bool Run() {
    if (_Format == Format::Jpeg) {
      if (tjDecompress2(_Decoder, _Frame.data(), _Frame.size(), _Output.data(), _Size.width, 0,
                        _Size.height, TJPF_RGBA, 0) != 0) {
        return false;
      }
    } else {
      std::memcpy(_Output.data(), _Frame.data(), _Frame.size());
    }
    benchmark::DoNotOptimize(_Output.data());
    benchmark::ClobberMemory();
    return true;
  }

 private:
  const Format _Format;
  const Size _Size;
  const std::vector<unsigned char> _Frame;
  std::vector<unsigned char> _Output;
  tjhandle _Decoder = nullptr;
};

// Where _OnSwap runs: at the end of a draw of the window, as the host runs it, or on its own,
// when it composes the window before it returns.
enum class Presentation { AtDrawEnd, WithCompose };

void FramePath(benchmark::State& state, Format format, Size size, Presentation presentation) {
  PresentingViewer presenting(format, size);
  if (!presenting.connected) {
    state.SkipWithError("the view did not connect");
    return;
  }
  KRO3DStreamingViewerTestAccess& access = presenting.access;
  BareWork bare(format, size);
  const VOZ::Parameters record = StreamingEvent(bare.Frame());
  // The first frame makes the texture and the background; every later one updates it in place.
  access.OnReceiveStream(0, record);
  access.OnSwap();
  std::uint32_t viewWidth = 0, viewHeight = 0;
  access.ViewSize(0, viewWidth, viewHeight);
  const IVisTexturePtr texture = access.View(0).texture;
  if (!texture || !access.View(0).backgroundRep || viewWidth != std::uint32_t(size.width) ||
      viewHeight != std::uint32_t(size.height)) {
    state.SkipWithError("the first frame was not shown in a view of its size");
    return;
  }
  const std::uint64_t updatesBefore = texture->GetUpdateCount();

  // Seconds of each iteration; their medians leave out the iterations that the machine's other
  // work slowed down.
  std::vector<double> bareSeconds, pathSeconds, ratios;
  double presentationSeconds = 0;
  KROPtr<AtDrawEnd> atDrawEnd;
  if (presentation == Presentation::AtDrawEnd) {
    atDrawEnd = KROPtr<AtDrawEnd>::Adopt(new AtDrawEnd(*presenting.Window(), [&] {
      const double start = ThreadSeconds();
      access.OnSwap();
      presentationSeconds = ThreadSeconds() - start;
    }));
  }
  for (auto _ : state) {
    const double bareStart = ThreadSeconds();
    if (!bare.Run()) {
      state.SkipWithError("the bare work failed");
      break;
    }
    const double pathStart = ThreadSeconds();
    access.OnReceiveStream(0, record);
    if (presentation == Presentation::WithCompose) access.OnSwap();
    double path = ThreadSeconds() - pathStart;
    if (presentation == Presentation::AtDrawEnd) {
      // The window's compose of what it showed before is left out.
      presentationSeconds = 0;
      presenting.Window()->RunDraw();
      path += presentationSeconds;
    }
    bareSeconds.push_back(pathStart - bareStart);
    pathSeconds.push_back(path);
    ratios.push_back(path / bareSeconds.back());
  }
  if (atDrawEnd) atDrawEnd->Unsubscribe();

  if (access.View(0).texture != texture ||
      texture->GetUpdateCount() - updatesBefore != static_cast<std::uint64_t>(state.iterations())) {
    state.SkipWithError("a frame was not presented into the texture in place");
    return;
  }
  state.counters["ratio"] = Median(ratios);
  state.counters["path_us"] = Median(pathSeconds) * 1e6;
  state.counters["bare_us"] = Median(bareSeconds) * 1e6;
}

// Each format's frame path, by name, and the bare work it is held against.
struct Path {
  const char* name;
  Format format;
  const char* label;
  const char* goal;
};
constexpr Path kPaths[] = {
    {"JpegFrame", Format::Jpeg, "jpeg frame / bare tjDecompress2", "<= 1.10"},
    {"ViewSizedFrame", Format::ViewSized, "view-sized frame / bare memcpy", "<= 1.5"},
    {"SelfSizedFrame", Format::SelfSized, "self-sized frame / bare memcpy", "<= 1.5"},
};

std::string ComposeName(const Path& path, Size size) {
  return Name(path.name, size).append("WithCompose");
}

void Register() {
  for (const Size size : kSizes) {
    for (const Path& path : kPaths) {
      benchmark::RegisterBenchmark(Name(path.name, size).c_str(), FramePath, path.format, size,
                                   Presentation::AtDrawEnd);
      benchmark::RegisterBenchmark(ComposeName(path, size).c_str(), FramePath, path.format, size,
                                   Presentation::WithCompose);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  // Each is measured five times and reported by its median, which a passing load on the machine
  // moves less than a mean, unless the command line says otherwise (flags given later win).
  std::vector<char*> arguments{argv[0]};
  std::string repetitions = "--benchmark_repetitions=5";
  std::string aggregatesOnly = "--benchmark_report_aggregates_only=true";
  arguments.push_back(repetitions.data());
  arguments.push_back(aggregatesOnly.data());
  arguments.insert(arguments.end(), argv + 1, argv + argc);
  int argumentCount = static_cast<int>(arguments.size());
  // Each benchmark's median ratio (its only one when it runs once), and its coefficient of
  // variation over the repetitions.
  std::map<std::string, double> variation;
  BenchmarkFigures ratios([&](const auto& run) -> std::optional<double> {
    const auto ratio = run.counters.find("ratio");
    if (ratio == run.counters.end()) return std::nullopt;
    if (run.aggregate_name == "cv") variation[run.run_name.function_name] = ratio->second.value;
    const bool single = run.aggregate_name.empty() && run.repetitions <= 1;
    if (run.aggregate_name != "median" && !single) return std::nullopt;
    return ratio->second.value;
  });
  BenchmarkFigures::RunAll(argumentCount, arguments.data(), ratios);
  // "1.04 (cv 2%" or, for a single run, "1.04 (".
  const auto figure = [&](const std::string& name) -> std::optional<std::string> {
    const double ratio = ratios.Find(name);
    if (ratio <= 0) return std::nullopt;
    char text[64];
    const auto found = variation.find(name);
    if (found == variation.end()) {
      std::snprintf(text, sizeof text, "%.2f (", ratio);
    } else {
      std::snprintf(text, sizeof text, "%.2f (cv %.0f%%; ", ratio, found->second * 100);
    }
    return std::string(text);
  };
  for (const Size size : kSizes) {
    for (const Path& path : kPaths) {
      if (const auto text = figure(Name(path.name, size))) {
        std::printf("%s %dx%d: %sgoal %s)\n", path.label, size.width, size.height, text->c_str(),
                    path.goal);
      }
      if (const auto text = figure(ComposeName(path, size))) {
        std::printf("  with the window's compose: %sno goal)\n", text->c_str());
      }
    }
  }
  benchmark::Shutdown();
  return 0;
}
