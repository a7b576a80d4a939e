#pragma once

// What the benchmarks of a frame's way through the viewer share: a viewer whose view 0 is
// connected to a rendering node in an exposed window, the record its node delivers, and the
// method. Each iteration does the bare work, then the frame's path, each timed on the thread's
// CPU clock, so that the machine's speed, which drifts over seconds on a shared VM, weighs on both
// alike. A repetition's figures are the medians over its iterations: "ratio" of the path to the
// bare work, "path_us" and "bare_us", and "present_us", the part of the path that the presentation
// took (Time and CPU are whole iterations). The program prints at the end each ratio's median over
// the repetitions and its coefficient of variation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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

namespace ViewerPathBench {

struct Size {
  int width;
  int height;
};
inline constexpr Size kSizes[] = {{1280, 720}, {1920, 1080}};

inline std::string Name(const char* what, Size size) {
  return std::string(what) + "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
}

// The record a view's node delivers: decoded from a message, its picture pointing into it.
inline VOZ::Parameters StreamingEvent(const std::vector<unsigned char>& picture) {
  VOZ::Parameters sent;
  sent.WriteBuffer("colorImgBuffer", Vorn::Binary::Copy(picture.data(), picture.size()));
  sent.WriteUint64("latestResolvedCallId", 42);
  VOZ::Parameters received;
  VOZ::DecodeRecord(std::make_shared<const std::vector<unsigned char>>(VOZ::EncodeRecord(sent)),
                    received);
  return received;
}

// A viewer in an exposed window of the frame's size whose view 0 is connected to a rendering node
// and converts frames with `converter`, as a connection of that format would.
struct PresentingViewer {
  static constexpr const char* kServer = "RenderServer";
  static constexpr const char* kSession = "bench";

  PresentingViewer(Size size, std::unique_ptr<FrameImageConverter> converter)
      : viewer(new KRO3DStreamingViewer(&dialog, "bench", 0, size.width, size.height, 0)),
        access(*viewer) {
    connected = access.AttachNode(0, node.GetUrl(), kServer, kSession, std::chrono::seconds(60));
    if (!connected) return;
    Window()->Expose();
    access.View(0).frameConverter = std::move(converter);
  }
  ~PresentingViewer() {
    KROCleaner::EndTransaction();
    viewer->Release();
    KROCleaner::EndTransaction();
  }
  PresentingViewer(const PresentingViewer&) = delete;
  PresentingViewer& operator=(const PresentingViewer&) = delete;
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
inline double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Where _OnSwap runs: at the end of a draw of the window, as the host runs it, or on its own,
// when it composes the window before it returns.
enum class Presentation { AtDrawEnd, WithCompose };

// Times the iterations of `state` on view 0 of `presenting`, a view of `size`: each runs `bare`
// (false when it failed), then `receive`, which hands the view its next record, and presents it.
// A first frame of each, before the clock, makes the texture and the background; every later one
// must update that texture in place.
inline void MeasurePath(benchmark::State& state, PresentingViewer& presenting, Size size,
                        Presentation presentation, const std::function<bool()>& bare,
                        const std::function<void()>& receive) {
  KRO3DStreamingViewerTestAccess& access = presenting.access;
  if (!bare()) {
    state.SkipWithError("the bare work failed");
    return;
  }
  receive();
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
  std::vector<double> bareSeconds, pathSeconds, presentSeconds, ratios;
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
    if (!bare()) {
      state.SkipWithError("the bare work failed");
      break;
    }
    const double pathStart = ThreadSeconds();
    receive();
    const double presentStart = ThreadSeconds();
    if (presentation == Presentation::WithCompose) access.OnSwap();
    double present = ThreadSeconds() - presentStart;
    if (presentation == Presentation::AtDrawEnd) {
      // The window's compose of what it showed before is left out.
      presentationSeconds = 0;
      presenting.Window()->RunDraw();
      present += presentationSeconds;
    }
    const double path = presentStart - pathStart + present;
    bareSeconds.push_back(pathStart - bareStart);
    pathSeconds.push_back(path);
    presentSeconds.push_back(present);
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
  state.counters["present_us"] = Median(presentSeconds) * 1e6;
}

// A benchmark's median ratio as the summary prints it: "1.04 (cv 2%; " or, for a single run,
// "1.04 ("; nothing when it did not run.
using RatioText = std::function<std::optional<std::string>(const std::string& name)>;

// Runs the benchmarks the command line selects, then `summarize`. Each is measured five times and
// reported by its median, which a passing load on the machine moves less than a mean, unless the
// command line says otherwise (flags given later win).
inline int RunAll(int argc, char** argv, const std::function<void(const RatioText&)>& summarize) {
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
  summarize([&](const std::string& name) -> std::optional<std::string> {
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
  });
  benchmark::Shutdown();
  return 0;
}

}  // namespace ViewerPathBench
