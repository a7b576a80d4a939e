// Soak and load of the real krostream-service: one viewer process with four views (JPEG,
// view-sized raw, H.264, JPEG), each on its own session and camera, orbiting without rest.
//
//   soak_driver --out DIR [--seconds S] [--frames N] [--warmup S] [--flow-window S]
//               [--tolerance PERCENT] [--model FILE]
//
// Every second it samples the resident memory of both processes (VmRSS), the pictures each view
// showed and the frames waiting in each view's queue, into DIR/samples.csv; at the end it writes
// DIR/report.md and DIR/chart.svg and judges the samples after the warm-up:
//   - memory: every sample of each process within ±tolerance of its reference, the median of its
//     first five samples after the warm-up (a drift is caught, where a mean would hide half of it);
//     not judged under a sanitizer, whose quarantine and shadow memory grow on their own;
//   - frames flow: no view goes --flow-window seconds (default 1) or more without a picture;
//   - no queue grows: the mean queue of each view in the last third of the samples is at most
//     one frame above the mean of the first third.
// With --frames the run ends once every view showed N pictures after the warm-up (or at
// --seconds); without, at --seconds. Exits 1 when a check fails, saying which.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "KRO3DStreamingViewer.h"
#include "KROEventLoop.h"
#include "KROGraphicWindow.h"
#include "KROI3DMultiViewpointViewer.h"
#include "ViewerTestAccess.h"

namespace {

using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr const char* kSanitizer = "a sanitizer";
#else
constexpr const char* kSanitizer = nullptr;
#endif

// kViews sizes every per-view array in this file, kKinds included. FourViews places the views in a
// 2 x 2 grid of cells of kCellWidth by kCellHeight, which makes a window of 640 x 480.
constexpr int kViews = 4;
constexpr int kCellWidth = 320;
constexpr int kCellHeight = 240;

// label names the view in its session name (soak- plus the label), in the CSV columns, in the
// report and in the chart legend. serverName and type go into the node parameters that Connect
// builds.
struct ViewKind {
  const char* label;
  const char* serverName;
  Vis::SessionType type;
};
// The index in this array is the view index used everywhere: the viewport cell, the start angle of
// the orbit (index * 90 degrees) and the chart colour. Both JPEG entries use the same server name
// and type and differ only by label, so two sessions of one kind run side by side.
constexpr std::array<ViewKind, kViews> kKinds = {{
    {"jpeg-a", "RenderServer", Vis::kJpegSession},
    {"raw", "RenderServer-raw", Vis::kViewSizedRawSession},
    {"h264", "RenderServer-h264", Vis::kH264Session},
    {"jpeg-b", "RenderServer", Vis::kJpegSession},
}};

// Filled by ParseOptions. out must not be empty and seconds must be positive, or main prints the
// usage.
struct Options {
  std::string out;
  std::string model;
  double seconds = 60;
  // 0 means no picture target, and the run then ends by time alone.
  int frames = 0;
  double warmup = -1;  // chosen from the duration when not given
  // ParseOptions never lets this go below 1.
  double flowWindow = 1;
  // A percentage: 5 allows each memory sample 5 % either side of its reference.
  double tolerance = 5;
};

// One row of samples.csv, taken about once a second. The KiB fields are 0 when the process's
// status file could not be read.
struct Sample {
  double time = 0;
  long serviceKiB = 0;
  long viewerKiB = 0;
  double load = 0;                     // the machine's load average over the last minute
  std::array<int, kViews> pictures{};  // shown since the previous sample
  std::array<double, kViews> rate{};   // pictures per second
  // Frames waiting in each view's frame queue at the moment of sampling.
  std::array<std::size_t, kViews> queued{};
  std::array<std::uint32_t, kViews> dropped{};  // so far
};

// Seconds as a double. Every time in Sample and Options is in seconds.
double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// With pid 0 this reads the status of this process. It returns the VmRSS figure in KiB: atol skips
// the spaces after the tag and stops at " kB". It returns 0 when the file cannot be opened or has
// no VmRSS line, and main takes that as the service being gone.
long ResidentKiB(pid_t pid) {
  std::ifstream status(pid == 0 ? std::string("/proc/self/status")
                                : "/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// The first field of /proc/loadavg, the one-minute average, or 0 when the file cannot be read.
double LoadAverage() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

// Works on a copy, so the caller's order is kept. For an even count the two middle values are
// averaged: {4, 1, 3, 2} sorts to {1, 2, 3, 4} and gives 2.5.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A nearest-rank percentile without interpolation. For ten values and fraction 0.9 the index is 9,
// the largest value. The min keeps a fraction of 1.0 on the last element.
double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

// Returns 0 for an empty vector, so callers need not check first.
double Mean(const std::vector<double>& values) {
  return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / values.size();
}

// Every conversion in format must take a double, because all four arguments are always passed as
// doubles, used or not. The output is cut at 255 characters.
std::string Format(const char* format, double a, double b = 0, double c = 0, double d = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

// The real service on a free loopback port; this process trusts its certificate.
class Service {
 public:
  // Starts the service and waits up to 60 s for each of two lines of its output: the certificate
  // path, which goes into VORN_CA_FILE for this process, and the listening address. If the second
  // line never comes, url_ stays empty, and main treats that as a failed start.
  Service(const std::string& state, const std::string& model)
      : process_(Arguments(state, model), true) {
    const std::string trust = process_.WaitForLineStartingWith(
        "trust its certificate: export VORN_CA_FILE=", std::chrono::seconds(60));
    // The path is everything after the first '=' in the line.
    if (!trust.empty()) setenv("VORN_CA_FILE", trust.substr(trust.find('=') + 1).c_str(), 1);
    const std::string listening =
        process_.WaitForLineStartingWith("listening on ", std::chrono::seconds(60));
    if (!listening.empty()) url_ = listening.substr(std::string("listening on ").size());
  }
  const std::string& Url() const { return url_; }
  pid_t Pid() const { return process_.GetPid(); }
  // Sends SIGTERM and passes on whatever ChildProcess::Stop returns.
  int Stop() { return process_.Stop(SIGTERM); }

 private:
  // Port 0 lets the system pick a free port, which is why the URL is read back from the service's
  // output. --model is added only when one was given.
  static std::vector<std::string> Arguments(const std::string& state, const std::string& model) {
    std::vector<std::string> arguments{
        KROSTREAM_SERVICE, "--listen", "127.0.0.1:0", "--state", state, "--linger", "0.5"};
    if (!model.empty()) arguments.insert(arguments.end(), {"--model", model});
    return arguments;
  }
  TestSupport::ChildProcess process_;
  std::string url_;
};

// Viewers are released through their own Release and never deleted directly, so the unique_ptr
// gets this deleter.
struct ViewerDeleter {
  void operator()(KRO3DStreamingViewer* viewer) const { viewer->Release(); }
};

// One window of 2 x 2 cells, a view per cell, each orbiting what its session first showed.
class FourViews {
 public:
  // View 0 uses the viewer's main viewpoint, and views 1 to 3 get new viewpoints added to the
  // window. Each viewport is a cell chosen by index, with column index % 2 and row index / 2, so
  // view 3 starts at (320, 240). All four go into one layout, which is switched on before the
  // window is exposed.
  FourViews()
      : viewer_(new KRO3DStreamingViewer(&Dialog(), "soak", 0, 2 * kCellWidth, 2 * kCellHeight, 0)),
        access_(*viewer_),
        layout_(KROPtr<KROMultiViewpointLayout>::Adopt(new KROMultiViewpointLayout)) {
    auto* window = static_cast<KROGraphicWindow*>(viewer_->GetSupport());
    for (int index = 0; index < kViews; ++index) {
      // Starts on the main viewpoint and is replaced for every index but 0.
      KROPtr<KRO3DViewpoint> viewpoint(viewer_->GetMain3DViewpoint());
      if (index > 0) {
        viewpoint = KROPtr<KRO3DViewpoint>::Adopt(new KRO3DViewpoint);
        window->AddViewpoint(viewpoint.Get());
      }
      viewpoint->SetViewport(float((index % 2) * kCellWidth), float((index / 2) * kCellHeight),
                             kCellWidth, kCellHeight);
      layout_->AddCell(viewpoint.Get());
      // The orbit keeps its own reference, so Move and Connect reach the viewpoint directly.
      orbits_[index].viewpoint = viewpoint;
    }
    layout_->SetLayoutOn(true);
    viewer_->SetMultiViewpointLayout(layout_.Get());
    window->Expose();
  }

  // Connects every view and waits for its first picture; says which failed.
  bool Connect(const std::string& url, std::string& error) {
    // View 0 gets the URL through SetConnectionParameters, and the others go through ConnectView
    // with only their index. The first failure stops the loop, and error carries that view's label
    // and the HRESULT as a number.
    for (int index = 0; index < kViews; ++index) {
      const ViewKind& kind = kKinds[index];
      const KRO3DStreamingViewer::NodeParams params{(std::string("soak-") + kind.label).c_str(),
                                                    kind.serverName, kind.type};
      const HRESULT connected = index == 0
                                    ? viewer_->SetConnectionParameters(
                                          url, params, KRO3DStreamingViewer::kNoAuthentification)
                                    : viewer_->ConnectView(index, params);
      if (connected != S_OK) {
        error =
            std::string("view ") + kind.label + " did not connect: " + std::to_string(connected);
        return false;
      }
      // The centre is the point at the focus distance along the sight, read once the view is
      // connected, so each view circles whatever its session framed. With eye (0, 0, 10), sight
      // (0, 0, -1) and focus 10, the centre is the origin.
      Orbit& orbit = orbits_[index];
      const KROMathPoint eye = orbit.viewpoint->GetOrigin();
      const KROMathDirectionf sight = orbit.viewpoint->GetSightDirection();
      orbit.distance = orbit.viewpoint->GetFocusDistance();
      orbit.centre = {eye.x + sight.x * orbit.distance, eye.y + sight.y * orbit.distance,
                      eye.z + sight.z * orbit.distance};
      // The start angles are 0, 90, 180 and 270 degrees, so the four cameras look from different
      // sides.
      orbit.degrees = index * 90;
    }
    return true;
  }

  // Every view's camera a degree further round.
  void Move() {
    // Each call adds one degree, and main calls it every 20 ms, which makes a full turn in about
    // 7.2 s. The offset (sin, 0.3, cos) is normalised, so the camera stays at orbit.distance from
    // the centre, slightly above it, and looks back along the negated unit vector. At 90 degrees
    // the offset (1, 0.3, 0) has a length of about 1.044.
    for (Orbit& orbit : orbits_) {
      orbit.degrees += 1;
      const double angle = orbit.degrees * M_PI / 180;
      const double x = std::sin(angle), y = 0.3, z = std::cos(angle);
      const double length = std::sqrt(x * x + y * y + z * z);
      KRO3DViewpoint& viewpoint = *orbit.viewpoint;
      viewpoint.BeginModification();
      viewpoint.SetOrigin({orbit.centre.x + x / length * orbit.distance,
                           orbit.centre.y + y / length * orbit.distance,
                           orbit.centre.z + z / length * orbit.distance});
      viewpoint.SetSightDirection({float(-x / length), float(-y / length), float(-z / length)});
      viewpoint.SetUpDirection({0, 1, 0});
      viewpoint.EndModification(1);
    }
  }

  // Counts what presentation showed since the last look: a new texture is one picture, and each
  // update of the same texture another.
  void CountShown() {
    // A texture seen for the first time counts as 1 plus its update count, so one that arrives
    // already updated 3 times counts 4. A texture seen before counts only its new updates. A view
    // without a texture adds nothing and resets the baseline to 0. main calls this from the event
    // loop's predicate, so it runs many times between samples.
    for (int index = 0; index < kViews; ++index) {
      const IVisTexture* texture = access_.View(index).texture.Get();
      Shown& shown = shown_[index];
      const std::uint64_t updates = texture ? texture->GetUpdateCount() : 0;
      if (texture != shown.texture) {
        shown.pictures += texture ? 1 + updates : 0;
      } else {
        shown.pictures += updates - shown.updates;
      }
      shown.texture = texture;
      shown.updates = updates;
    }
  }
  // A running total since construction; main works with the differences between samples.
  std::uint64_t Pictures(int index) const { return shown_[index].pictures; }

  // Looks the view up together with its mutex and holds that mutex while reading the queue size.
  // It returns 0 when either the view or the lock is not found.
  std::size_t Queued(int index) {
    std::shared_ptr<KROMutex> lock;
    const std::shared_ptr<ViewParameters> view = access_.Views().Find(index, &lock);
    if (!view || !lock) return 0;
    KROMutexLock locked(*lock);
    return view->frameQueue.size();
  }
  // A cumulative count taken from the viewer's streaming counters.
  std::uint32_t Dropped(int index) const {
    KRO3DStreamingViewer::StreamingCounters counters;
    viewer_->GetStreamingCounters(index, counters);
    return counters.framesDropped;
  }

 private:
  // The camera path of one view: Connect sets centre and distance, and Move adds one degree per
  // call.
  struct Orbit {
    KROPtr<KRO3DViewpoint> viewpoint;
    KROMathPoint centre;
    double distance = 1;
    double degrees = 0;
  };
  // The last texture and update count CountShown saw, and the pictures counted so far. The texture
  // pointer is only compared, never dereferenced.
  struct Shown {
    const IVisTexture* texture = nullptr;
    std::uint64_t updates = 0;
    std::uint64_t pictures = 0;
  };
  // One dialog for the whole process, created on first use and shared as the viewer's parent.
  static KRODialog& Dialog() {
    static KRODialog dialog("soak");
    return dialog;
  }
  std::unique_ptr<KRO3DStreamingViewer, ViewerDeleter> viewer_;
  KRO3DStreamingViewerTestAccess access_;
  KROPtr<KROMultiViewpointLayout> layout_;
  std::array<Orbit, kViews> orbits_;
  std::array<Shown, kViews> shown_;
};

// Memory figures in MiB over the judged samples, all 0 when no sample was judged.
struct Memory {
  double reference = 0, mean = 0, min = 0, max = 0;
};

// field selects serviceKiB or viewerKiB through a member pointer, so one routine serves both
// processes. Values are converted from KiB to MiB. The reference is the median of at most the
// first five values from first on; with fewer values it uses what there is.
Memory MemoryAfter(const std::vector<Sample>& samples, std::size_t first, long Sample::*field) {
  std::vector<double> values, head;
  for (std::size_t i = first; i < samples.size(); ++i) values.push_back(samples[i].*field / 1024.0);
  Memory memory;
  if (values.empty()) return memory;
  head.assign(values.begin(), values.begin() + std::min<std::size_t>(5, values.size()));
  memory.reference = Median(head);
  memory.mean = Mean(values);
  memory.min = *std::min_element(values.begin(), values.end());
  memory.max = *std::max_element(values.begin(), values.end());
  return memory;
}

// The chart: memory of both processes above, each view's pictures per second below, the warm-up
// shaded and the memory bands drawn.
std::string Chart(const std::vector<Sample>& samples, double warmup, const Memory& service,
                  const Memory& viewer, double tolerance) {
  // A fixed pixel layout: the plots span x 70 to 760 and leave room for the legend on the right.
  // There are two panels of 230 px with 60 px between them, so the image is 40 + 460 + 60 + 50 =
  // 610 px high.
  const double width = 900, plotLeft = 70, plotRight = 760, panel = 230, gap = 60, top = 40;
  // end, the time at the right edge, is at least 1 s, so x() never divides by zero.
  const double end = samples.empty() ? 1 : std::max(1.0, samples.back().time);
  double memoryTop = 1, rateTop = 1;
  for (const Sample& sample : samples) {
    memoryTop = std::max({memoryTop, sample.serviceKiB / 1024.0, sample.viewerKiB / 1024.0});
    for (double rate : sample.rate) rateTop = std::max(rateTop, rate);
  }
  // Adds 15 % headroom above each panel's highest value. Both tops start at 1, so an all-zero run
  // still has a scale.
  memoryTop *= 1.15;
  rateTop *= 1.15;
  // Maps seconds to pixels: with end at 100, t = 50 lands at 70 + 690 * 0.5 = 415.
  const auto x = [&](double t) { return plotLeft + (plotRight - plotLeft) * t / end; };
  std::ostringstream svg;
  svg << "<svg xmlns='http://www.w3.org/2000/svg' width='" << width << "' height='"
      << top + 2 * panel + gap + 50 << "' font-family='sans-serif' font-size='12'>\n"
      << "<rect width='100%' height='100%' fill='white'/>\n";
  const char* colours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b"};
  // Draws the title, the warm-up shading from the left edge to x(warmup), the frame, five value
  // labels from 0 to yTop and six time labels from 0 to end.
  const auto drawPanel = [&](double y0, const std::string& title, double yTop,
                             const std::string& unit) {
    svg << "<text x='" << plotLeft << "' y='" << y0 - 10 << "' font-weight='bold'>" << title
        << "</text>\n";
    svg << "<rect x='" << plotLeft << "' y='" << y0 << "' width='" << x(warmup) - plotLeft
        << "' height='" << panel << "' fill='#eeeeee'/>\n";
    svg << "<rect x='" << plotLeft << "' y='" << y0 << "' width='" << plotRight - plotLeft
        << "' height='" << panel << "' fill='none' stroke='#444'/>\n";
    for (int tick = 0; tick <= 4; ++tick) {
      const double value = yTop * tick / 4, y = y0 + panel - panel * tick / 4;
      svg << "<text x='" << plotLeft - 6 << "' y='" << y + 4 << "' text-anchor='end'>"
          << Format("%.0f", value) << "</text>\n";
    }
    svg << "<text x='15' y='" << y0 + panel / 2 << "' transform='rotate(-90 15 " << y0 + panel / 2
        << ")' text-anchor='middle'>" << unit << "</text>\n";
    for (int tick = 0; tick <= 5; ++tick) {
      const double t = end * tick / 5;
      svg << "<text x='" << x(t) << "' y='" << y0 + panel + 15 << "' text-anchor='middle'>"
          << Format("%.0f s", t) << "</text>\n";
    }
  };
  // value picks what each sample contributes, and values above yTop are clamped to the panel's
  // top. SVG y grows downwards, hence y0 + panel minus the scaled value.
  const auto line = [&](double y0, double yTop, const char* colour, auto value) {
    svg << "<polyline fill='none' stroke='" << colour << "' stroke-width='1.5' points='";
    for (const Sample& sample : samples) {
      svg << x(sample.time) << ',' << y0 + panel - panel * std::min(value(sample), yTop) / yTop
          << ' ';
    }
    svg << "'/>\n";
  };
  // Draws two dashed lines at the reference minus and plus the tolerance, from the end of the
  // warm-up on, which matches the range that is judged. It draws nothing when there is no
  // reference, as after a run with no judged samples.
  const auto band = [&](double y0, double yTop, const char* colour, double reference) {
    if (reference <= 0) return;
    for (double bound : {reference * (1 - tolerance / 100), reference * (1 + tolerance / 100)}) {
      const double y = y0 + panel - panel * std::min(bound, yTop) / yTop;
      svg << "<line x1='" << x(warmup) << "' x2='" << plotRight << "' y1='" << y << "' y2='" << y
          << "' stroke='" << colour << "' stroke-dasharray='4 3' stroke-width='0.8'/>\n";
    }
  };
  // Legend rows sit 18 px apart to the right of the plot, starting at the panel's top.
  const auto legend = [&](double y0, int row, const char* colour, const std::string& text) {
    svg << "<line x1='" << plotRight + 12 << "' x2='" << plotRight + 32 << "' y1='"
        << y0 + 10 + row * 18 << "' y2='" << y0 + 10 + row * 18 << "' stroke='" << colour
        << "' stroke-width='2'/><text x='" << plotRight + 38 << "' y='" << y0 + 14 + row * 18
        << "'>" << text << "</text>\n";
  };

  const double memoryY = top;
  drawPanel(memoryY,
            "Resident memory (VmRSS); warm-up shaded, dashed: ±" + Format("%.0f", tolerance) +
                " % of the reference",
            memoryTop, "MiB");
  // Colours 0 and 1 are the two processes and colours 2 to 5 are the four views, so the six
  // colours cover every line.
  line(memoryY, memoryTop, colours[0], [](const Sample& s) { return s.serviceKiB / 1024.0; });
  line(memoryY, memoryTop, colours[1], [](const Sample& s) { return s.viewerKiB / 1024.0; });
  band(memoryY, memoryTop, colours[0], service.reference);
  band(memoryY, memoryTop, colours[1], viewer.reference);
  legend(memoryY, 0, colours[0], "service");
  legend(memoryY, 1, colours[1], "viewer");

  const double rateY = top + panel + gap;
  drawPanel(rateY, "Pictures shown per second, per view", rateTop, "pictures/s");
  for (int view = 0; view < kViews; ++view) {
    line(rateY, rateTop, colours[2 + view], [view](const Sample& s) { return s.rate[view]; });
    legend(rateY, view, colours[2 + view], kKinds[view].label);
  }
  svg << "</svg>\n";
  return svg.str();
}

// Every option takes a value. --help, an unknown option or a last option without a value returns
// false, which main answers with the usage and exit code 2. Numbers are read with atof and atoi,
// so text that is not a number becomes 0, and --seconds 0 then fails the final check.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") return false;
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (option == "--out") {
      options.out = value;
    } else if (option == "--model") {
      options.model = value;
    } else if (option == "--seconds") {
      options.seconds = std::atof(value);
    } else if (option == "--frames") {
      options.frames = std::atoi(value);
    } else if (option == "--warmup") {
      options.warmup = std::atof(value);
    } else if (option == "--flow-window") {
      options.flowWindow = std::max(1.0, std::atof(value));
    } else if (option == "--tolerance") {
      options.tolerance = std::atof(value);
    } else {
      return false;
    }
  }
  // Without --warmup, the warm-up is a fifth of the run, capped at 60 s: a 60 s run gets 12 s, and
  // a 600 s run gets 60 s.
  if (options.warmup < 0) options.warmup = std::min(60.0, options.seconds * 0.2);
  return !options.out.empty() && options.seconds > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s --out DIR [--seconds S] [--frames N] [--warmup S] [--flow-window S] "
                 "[--tolerance PERCENT] [--model FILE]\n"
                 "Drives four views (JPEG, raw, H.264, JPEG) of one viewer against a real "
                 "krostream-service and writes DIR/samples.csv, DIR/report.md, DIR/chart.svg.\n",
                 argv[0]);
    return 2;
  }
  // The result is not checked, so an existing DIR is used as it is.
  mkdir(options.out.c_str(), 0755);
  char folder[] = "/tmp/krostream-soak-XXXXXX";
  // Each run gets a fresh state folder for the service, or /tmp itself when mkdtemp fails.
  const std::string state = mkdtemp(folder) ? folder : "/tmp";

  Service service(state, options.model);
  if (service.Url().empty()) {
    std::fprintf(stderr, "soak: the service did not start\n");
    return 1;
  }
  // Held through a pointer so it can be destroyed at a chosen moment, before the service is
  // stopped.
  auto views = std::make_unique<FourViews>();
  std::string error;
  if (!views->Connect(service.Url(), error)) {
    std::fprintf(stderr, "soak: %s\n", error.c_str());
    return 1;
  }
  std::printf("soak: four views streaming from %s (service pid %d); %s\n", service.Url().c_str(),
              int(service.Pid()),
              options.frames > 0
                  ? ("until every view showed " + std::to_string(options.frames) +
                     " pictures after a warm-up of " + Format("%.0f s", options.warmup) +
                     Format(", at most %.0f s", options.seconds))
                        .c_str()
                  : (Format("%.0f s, warm-up %.0f s", options.seconds, options.warmup)).c_str());
  std::fflush(stdout);

  // The header has four columns for the machine and the processes, then four per view in kKinds
  // order, matching the row written for each sample.
  std::ofstream csv(options.out + "/samples.csv");
  csv << "seconds,load_average,service_rss_kib,viewer_rss_kib";
  for (const ViewKind& kind : kKinds) {
    csv << ',' << kind.label << "_pictures," << kind.label << "_fps," << kind.label << "_queued,"
        << kind.label << "_dropped";
  }
  csv << '\n';

  // lastPictures holds each view's total at the previous sample, and atWarmup holds its total when
  // the warm-up ended.
  std::vector<Sample> samples;
  std::array<std::uint64_t, kViews> lastPictures{}, atWarmup{};
  bool warmedUp = false;
  const auto start = Clock::now();
  // The first sample is due one second after the start.
  auto nextMove = start, nextSample = start + std::chrono::seconds(1);
  auto lastSample = start;
  double nextProgress = 10;
  bool done = false;
  while (!done) {
    // Each pass stays in the event loop, with CountShown running every time the predicate is
    // checked, until a camera move or a sample is due. The second argument is the time left until
    // the sooner of the two, plus 1 ms.
    KROEventLoop::Get().RunUntil(
        [&] {
          views->CountShown();
          return Clock::now() >= std::min(nextMove, nextSample);
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(std::min(nextMove, nextSample) -
                                                              Clock::now()) +
            std::chrono::milliseconds(1));
    const auto now = Clock::now();
    // Moves are due every 20 ms. If the loop has fallen more than a step behind, the schedule
    // restarts from now, so the missed moves are not fired back to back.
    if (now >= nextMove) {
      views->Move();
      nextMove += std::chrono::milliseconds(20);
      if (nextMove < now) nextMove = now + std::chrono::milliseconds(20);
    }
    // Between samples a pass only moves the cameras.
    if (now < nextSample) continue;
    // After a stall of this process the next sample comes a whole second on, not at once: a
    // sample of a fraction of a second would show no picture for no fault.
    nextSample =
        std::max(nextSample + std::chrono::seconds(1), now + std::chrono::milliseconds(500));
    // The rate divides by the real time since the previous sample, not by one second: a sample
    // taken 1.5 s after the last one with 45 pictures reports 30 per second.
    const double interval = std::chrono::duration<double>(now - lastSample).count();
    lastSample = now;
    Sample sample;
    sample.time = Since(start);
    sample.serviceKiB = ResidentKiB(service.Pid());
    sample.viewerKiB = ResidentKiB(0);
    sample.load = LoadAverage();
    for (int view = 0; view < kViews; ++view) {
      const std::uint64_t pictures = views->Pictures(view);
      // The pictures since the previous sample, taken from the running totals.
      sample.pictures[view] = static_cast<int>(pictures - lastPictures[view]);
      sample.rate[view] = sample.pictures[view] / interval;
      lastPictures[view] = pictures;
      sample.queued[view] = views->Queued(view);
      sample.dropped[view] = views->Dropped(view);
    }
    samples.push_back(sample);
    csv << Format("%.2f", sample.time) << ',' << Format("%.2f", sample.load) << ','
        << sample.serviceKiB << ',' << sample.viewerKiB;
    for (int view = 0; view < kViews; ++view) {
      csv << ',' << sample.pictures[view] << ',' << Format("%.2f", sample.rate[view]) << ','
          << sample.queued[view] << ',' << sample.dropped[view];
    }
    csv << '\n' << std::flush;
    // A zero for the service means its status file could not be read. The sample is still written
    // before the loop ends.
    if (sample.serviceKiB == 0) {
      std::fprintf(stderr, "soak: the service is gone\n");
      break;
    }

    // atWarmup takes each view's total at the first sample at or after the warm-up, and that total
    // is the baseline for --frames.
    if (!warmedUp && sample.time >= options.warmup) {
      warmedUp = true;
      atWarmup = lastPictures;
    }
    // A progress line every 10 s of run time.
    if (sample.time >= nextProgress) {
      nextProgress += 10;
      std::printf("[%5.0f s] load %4.1f  service %6.1f MiB  viewer %6.1f MiB  pictures/s",
                  sample.time, sample.load, sample.serviceKiB / 1024.0, sample.viewerKiB / 1024.0);
      for (int view = 0; view < kViews; ++view) {
        std::printf(" %s %.0f", kKinds[view].label, sample.rate[view]);
      }
      std::printf("  queued");
      for (int view = 0; view < kViews; ++view) std::printf(" %zu", sample.queued[view]);
      std::printf("\n");
      std::fflush(stdout);
    }
    // The run always ends at --seconds. With --frames it can end sooner, once every view has shown
    // that many pictures since atWarmup.
    done = sample.time >= options.seconds;
    if (options.frames > 0 && warmedUp) {
      bool enough = true;
      for (int view = 0; view < kViews; ++view) {
        enough &= lastPictures[view] - atWarmup[view] >= std::uint64_t(options.frames);
      }
      done |= enough;
    }
  }
  // The viewer is released while the service is still running, and only then does the service get
  // SIGTERM.
  views.reset();
  service.Stop();

  // Judgement of what came after the warm-up.
  std::size_t first = 0;
  while (first < samples.size() && samples[first].time < options.warmup) ++first;
  // first is the index of the first sample at or after the warm-up, the same rule that set
  // warmedUp, and judged counts the samples from there on.
  const std::size_t judged = samples.size() - first;
  std::vector<std::string> failures;
  // Fewer than 3 judged samples is a failure of its own, and the other checks still run on what
  // there is.
  if (judged < 3) failures.push_back("fewer than 3 samples after the warm-up");
  const Memory serviceMemory = MemoryAfter(samples, first, &Sample::serviceKiB);
  const Memory viewerMemory = MemoryAfter(samples, first, &Sample::viewerKiB);
  // Memory is judged by its extremes, so a single sample outside the reference ± the tolerance
  // fails. With a reference of 200 MiB and 5 %, any sample under 190 or over 210 fails. Nothing is
  // judged under a sanitizer or when no sample came after the warm-up.
  const auto judgeMemory = [&](const char* who, const Memory& memory) {
    const double low = memory.reference * (1 - options.tolerance / 100);
    const double high = memory.reference * (1 + options.tolerance / 100);
    if (kSanitizer || judged == 0) return;
    if (memory.min < low || memory.max > high) {
      failures.push_back(std::string(who) + " memory left ±" + Format("%.0f", options.tolerance) +
                         " % of its reference " + Format("%.1f MiB", memory.reference) + ": " +
                         Format("%.1f to %.1f MiB", memory.min, memory.max));
    }
  };
  judgeMemory("service", serviceMemory);
  judgeMemory("viewer", viewerMemory);

  // Rate statistics per view over the judged samples, the total pictures in those samples and the
  // largest queue seen.
  struct ViewSummary {
    double median = 0, p10 = 0, p90 = 0, min = 0, max = 0, queueMax = 0;
    std::uint64_t pictures = 0;
  };
  std::array<ViewSummary, kViews> summaries;
  for (int view = 0; view < kViews; ++view) {
    std::vector<double> rates, queues;
    ViewSummary& summary = summaries[view];
    for (std::size_t i = first; i < samples.size(); ++i) {
      rates.push_back(samples[i].rate[view]);
      queues.push_back(double(samples[i].queued[view]));
      summary.pictures += samples[i].pictures[view];
    }
    // A view with no judged samples keeps its zeros and skips the checks below.
    if (rates.empty()) continue;
    summary.median = Median(rates);
    summary.p10 = Percentile(rates, 0.1);
    summary.p90 = Percentile(rates, 0.9);
    summary.min = *std::min_element(rates.begin(), rates.end());
    summary.max = *std::max_element(rates.begin(), rates.end());
    summary.queueMax = *std::max_element(queues.begin(), queues.end());
    // A run of samples without pictures, measured in time from the sample before it: a stall of
    // the window's length or more fails.
    for (std::size_t i = std::max<std::size_t>(first, 1); i < samples.size(); ++i) {
      if (samples[i].pictures[view] > 0) continue;
      std::size_t end = i;
      while (end + 1 < samples.size() && samples[end + 1].pictures[view] == 0) ++end;
      // The stall runs from the sample before i to the last empty sample. So one empty sample at
      // 11 s after a sample at 10 s makes 1 s without a picture, which fails the default window,
      // and the 0.01 lets a gap of 0.995 s count as a full second. Starting at max(first, 1) keeps
      // i - 1 valid, and only the first stall of each view is reported.
      const double from = samples[i - 1].time, to = samples[end].time;
      if (to - from >= options.flowWindow - 0.01) {
        failures.push_back(std::string("view ") + kKinds[view].label + " showed no picture from " +
                           Format("%.1f s to %.1f s", from, to));
        break;
      }
      // Jumps past the empty run, so each run is measured only once.
      i = end;
    }
    // Compares the mean queue of the first and last thirds of the judged samples. With 9 samples
    // that means samples 1 to 3 against 7 to 9, and a tail of 2.5 over a head of 1.2 fails. With
    // fewer than 3 samples there is no check.
    const std::size_t third = queues.size() / 3;
    if (third > 0) {
      const double head = Mean({queues.begin(), queues.begin() + third});
      const double tail = Mean({queues.end() - third, queues.end()});
      if (tail > head + 1) {
        failures.push_back(
            std::string("the queue of view ") + kKinds[view].label + " grew: " +
            Format("%.2f frames on average in the first third, %.2f in the last", head, tail));
      }
    }
  }

  // The load range over the judged samples. The first judged sample seeds the minimum, so it
  // cannot stay at 0.
  double loadLow = 0, loadHigh = 0;
  for (std::size_t i = first; i < samples.size(); ++i) {
    loadLow = i == first ? samples[i].load : std::min(loadLow, samples[i].load);
    loadHigh = std::max(loadHigh, samples[i].load);
  }
  // The report gives the run's description, a memory table, a rate table, the verdict and a link
  // to the chart written next to it.
  std::ofstream report(options.out + "/report.md");
  report << "# Soak of krostream-service\n\n"
         << "Four views of one viewer (" << 2 * kCellWidth << " x " << 2 * kCellHeight
         << " window, cells of " << kCellWidth << " x " << kCellHeight
         << "), each on its own session, cameras orbiting a degree every 20 ms. "
         << Format("%.0f s run, %.0f s warm-up", samples.empty() ? 0 : samples.back().time,
                   options.warmup)
         << ", " << judged << " samples judged (one a second). Load average of the machine ("
         << sysconf(_SC_NPROCESSORS_ONLN)
         << " cores) after the warm-up: " << Format("%.1f to %.1f", loadLow, loadHigh) << ".\n\n"
         << "## Memory after the warm-up (VmRSS, MiB)\n\n"
         << "Bound: every sample within ±" << Format("%.0f", options.tolerance)
         << " % of the reference, the median of the first five samples after the warm-up"
         << (kSanitizer ? " (not judged: built with a sanitizer)" : "") << ".\n\n"
         << "| process | reference | mean | min | max | spread (max-min)/mean |\n"
         << "|---|---|---|---|---|---|\n";
  for (const auto& [who, memory] : {std::pair<const char*, Memory>{"service", serviceMemory},
                                    std::pair<const char*, Memory>{"viewer", viewerMemory}}) {
    // The spread is (max - min) / mean as a percentage, and 0 when the mean is 0.
    report << "| " << who << " | "
           << Format("%.1f | %.1f | %.1f | %.1f", memory.reference, memory.mean, memory.min,
                     memory.max)
           << " | "
           << Format("%.2f %%", memory.mean > 0 ? 100 * (memory.max - memory.min) / memory.mean : 0)
           << " |\n";
  }
  report << "\n## Pictures shown per second after the warm-up\n\n"
         << "Bound: no view goes " << Format("%.0f", options.flowWindow)
         << " s or more without a picture; no view's queue grows (last third's mean at most one "
            "frame above the "
            "first third's).\n\n"
         << "| view | session type | median | p10 | p90 | min | max | pictures | dropped | "
            "max queued |\n|---|---|---|---|---|---|---|---|---|---|\n";
  for (int view = 0; view < kViews; ++view) {
    const ViewSummary& s = summaries[view];
    // The session type is printed as its integer value. The dropped count comes from the last
    // sample, because the counter is cumulative.
    report << "| " << kKinds[view].label << " | " << int(kKinds[view].type) << " | "
           << Format("%.1f | %.1f | %.1f | %.1f", s.median, s.p10, s.p90, s.min) << " | "
           << Format("%.1f", s.max) << " | " << s.pictures << " | "
           << (samples.empty() ? 0 : samples.back().dropped[view]) << " | " << s.queueMax << " |\n";
  }
  report << "\n## Verdict\n\n";
  if (failures.empty()) report << "All checks passed.\n";
  for (const std::string& failure : failures) report << "- FAILED: " << failure << "\n";
  report << "\n![memory and frame rate](chart.svg)\n";
  report.close();
  // The chart gets the same references and tolerance the judgement used, so its dashed bands show
  // the bounds that were applied.
  std::ofstream(options.out + "/chart.svg")
      << Chart(samples, options.warmup, serviceMemory, viewerMemory, options.tolerance);

  // The memory summary and per-view rates also go to stdout, followed by each failure.
  std::printf("service memory after warm-up: mean %.1f MiB, min %.1f, max %.1f (reference %.1f)\n",
              serviceMemory.mean, serviceMemory.min, serviceMemory.max, serviceMemory.reference);
  std::printf("viewer memory after warm-up:  mean %.1f MiB, min %.1f, max %.1f (reference %.1f)\n",
              viewerMemory.mean, viewerMemory.min, viewerMemory.max, viewerMemory.reference);
  for (int view = 0; view < kViews; ++view) {
    const ViewSummary& s = summaries[view];
    std::printf(
        "view %-6s pictures/s median %.1f (p10 %.1f, p90 %.1f, min %.1f, max %.1f), "
        "max queued %.0f\n",
        kKinds[view].label, s.median, s.p10, s.p90, s.min, s.max, s.queueMax);
  }
  if (kSanitizer) std::printf("memory not judged: built with a sanitizer\n");
  std::printf("report: %s/report.md\n", options.out.c_str());
  for (const std::string& failure : failures) std::printf("FAILED: %s\n", failure.c_str());
  // Exits 0 when every check passed and 1 when any failed; bad options exit earlier with 2.
  return failures.empty() ? 0 : 1;
}
