#include "HeadlessTour.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "KROIndicator.h"
#include "TourReport.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kPickGraceMs = 1000;

double Since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string Joined(const Vis::RepPath& path) {
  std::string joined;
  for (const KROUnicodeString& id : path.repIDs) joined += "/" + id.ToStdString();
  return joined;
}

// Runs the tour's steps in order, each timed, screenshotted and written down.
class Tour {
 public:
  Tour(StreamingHost& host, const TourOptions& options, int stepCount)
      : host_(host), options_(options), stepCount_(stepCount) {}

  // Runs one step: `body` makes its requests, each through Request, and returns the reason it
  // failed, empty on success.
  void Step(const std::string& name, const std::function<std::string(TourStep&)>& body) {
    TourStep step;
    step.name = name;
    std::printf("[%zu/%d] %-34s", steps_.size() + 1, stepCount_, name.c_str());
    std::fflush(stdout);
    const auto start = Clock::now();
    step.reason = body(step);
    step.succeeded = step.reason.empty();
    char file[64];
    std::snprintf(file, sizeof file, "%02zu-%s.png", steps_.size() + 1, Slug(name).c_str());
    if (SUCCEEDED(host_.Screenshot(options_.outDir + "/" + file))) step.screenshot = file;
    std::printf("%s (%.0f ms)\n", step.succeeded ? "done" : ("FAILED: " + step.reason).c_str(),
                Since(start));
    steps_.push_back(std::move(step));
  }

  // Makes a request (a camera change, a command) and waits until the screen shows it: its
  // motion-to-photon goes into the step. The reason on failure, empty on success.
  std::string Request(TourStep& step, const std::function<HRESULT()>& request) {
    const auto start = Clock::now();
    if (FAILED(request())) return "the viewer refused the request";
    if (host_.WaitForPictures(options_.stepTimeoutMs) != S_OK) {
      return "the screen did not catch up within " + std::to_string(options_.stepTimeoutMs) + " ms";
    }
    step.latencies.push_back(Since(start));
    return {};
  }

  // Waits for the pick event of a click or a drag whose request the screen already shows; the
  // reason on failure. A pick that hits nothing brings no event, so the wait is short: the
  // answer has come by then, only its handling on another thread may still be under way.
  std::string AwaitPick(TourStep& step, std::size_t picksBefore) {
    const auto start = Clock::now();
    while (host_.Sample().picks == picksBefore) {
      if (Since(start) > kPickGraceMs) return "nothing was selected";
      host_.Pump();
    }
    for (const Vis::RepPath& path : host_.Selection()) step.found.push_back(Joined(path));
    if (step.found.empty()) return "nothing was selected";
    return {};
  }

  std::vector<TourStep> TakeSteps() { return std::move(steps_); }

 private:
  static std::string Slug(const std::string& name) {
    std::string slug;
    for (const char c : name) slug += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    return slug;
  }

  StreamingHost& host_;
  const TourOptions& options_;
  const int stepCount_;
  std::vector<TourStep> steps_;
};

}  // namespace

int RunTour(StreamingHost& host, const ConnectionOptions& connection, const TourOptions& options) {
  std::error_code failed;
  std::filesystem::create_directories(options.outDir, failed);
  const int width = static_cast<int>(host.Window().GetWidth());
  const int height = static_cast<int>(host.Window().GetHeight());
  Tour tour(host, options, 6);
  const auto start = Clock::now();
  KRO3DStreamingViewer::StreamingCounters before;

  tour.Step("connect", [&](TourStep& step) {
    return tour.Request(step, [&] { return host.Connect(connection); });
  });
  host.Viewer().GetStreamingCounters(0, before);
  tour.Step("orbit 360 degrees", [&](TourStep& step) {
    for (int turn = 0; turn < options.orbitSteps; ++turn) {
      const std::string reason = tour.Request(step, [&] {
        host.Orbit(360.0 / options.orbitSteps, 0);
        return S_OK;
      });
      if (!reason.empty()) return reason;
    }
    return std::string();
  });
  tour.Step("pick the centre and highlight", [&](TourStep& step) {
    const std::size_t picks = host.Sample().picks;
    std::string reason = tour.Request(step, [&] {
      host.Press(StreamingHost::kSelectionButton, width / 2, height / 2);
      host.Release(StreamingHost::kSelectionButton, width / 2, height / 2);
      return S_OK;
    });
    if (reason.empty()) reason = tour.AwaitPick(step, picks);
    if (reason.empty()) reason = tour.Request(step, [&] { return host.HighlightSelection(); });
    return reason;
  });
  tour.Step("hide it", [&](TourStep& step) {
    return tour.Request(step, [&] { return host.HideSelection(); });
  });
  tour.Step("show all",
            [&](TourStep& step) { return tour.Request(step, [&] { return host.ShowAll(); }); });
  tour.Step("rubber-band select", [&](TourStep& step) {
    const std::size_t picks = host.Sample().picks;
    // What the rectangle crosses, not only what lies wholly inside it.
    if (KROIndicator* indicator = host.Viewer().GetIndicator()) indicator->SetMultiSelBehavior(2);
    std::string reason = tour.Request(step, [&] {
      host.Press(StreamingHost::kSelectionButton, width / 4, height / 4);
      host.Move(width / 2.0f, height / 2.0f);
      host.Release(StreamingHost::kSelectionButton, 3 * width / 4, 3 * height / 4);
      return S_OK;
    });
    if (reason.empty()) reason = tour.AwaitPick(step, picks);
    return reason;
  });

  KRO3DStreamingViewer::StreamingCounters after;
  host.Viewer().GetStreamingCounters(0, after);
  TourReport report;
  report.service = connection.serviceUrl;
  report.sessionType = host.Sample().sessionType;
  report.width = width;
  report.height = height;
  report.seconds = Since(start) / 1000;
  report.framesReceived = after.framesReceived;
  report.framesDropped = after.framesDropped;
  report.megabytesReceived = after.bytesReceived / 1e6;
  const double streaming = report.seconds;
  report.framesPerSecond =
      streaming > 0 ? (after.framesReceived - before.framesReceived) / streaming : 0;
  report.steps = tour.TakeSteps();
  std::string error;
  if (!report.Write(options.outDir, error)) {
    std::fprintf(stderr, "krostream-view: %s\n", error.c_str());
    return 1;
  }
  bool allDone = true;
  for (const TourStep& step : report.steps) allDone = allDone && step.succeeded;
  std::printf("screenshots and report: %s/report.md\n", options.outDir.c_str());
  return allDone ? 0 : 1;
}
