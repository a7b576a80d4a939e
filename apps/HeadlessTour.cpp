#include "HeadlessTour.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "KROIndicator.h"
#include "TourReport.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kPickGraceMs = 1000;
// The reference service's file type code of PNG, for "getImage".
constexpr std::uint8_t kPngFileType = 1;

double Since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The first `count` animation frames of a service, in the order of their numbers. The reference
// service's frames 1 to 10 take the model apart; another's are played whatever they show.
std::vector<KROUnicodeString> FirstFrames(const std::set<KROUnicodeString>& available,
                                          std::size_t count) {
  std::vector<KROUnicodeString> frames(available.begin(), available.end());
  std::stable_sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) {
    return a.ToStdString().size() < b.ToStdString().size();
  });
  frames.resize(std::min(count, frames.size()));
  return frames;
}

// Whether `frames` were shown in that order among `shown`.
bool ShownInOrder(const std::vector<std::string>& shown,
                  const std::vector<KROUnicodeString>& frames) {
  std::size_t next = 0;
  for (const std::string& id : shown) {
    if (next < frames.size() && id == frames[next].ToStdString()) ++next;
  }
  return next == frames.size();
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
    const HRESULT waited = host_.WaitForPictures(options_.stepTimeoutMs);
    if (waited == E_ABORT) {
      return "the screen did not catch up within " + std::to_string(options_.stepTimeoutMs) + " ms";
    }
    if (waited != S_OK) return "the viewer cannot wait for the screen: it is not streaming";
    // The screen changed at the last draw; without one since the request, the wait is the time.
    const auto drawn = host_.LastDrawAt();
    step.latencies.push_back(drawn > start
                                 ? std::chrono::duration<double, std::milli>(drawn - start).count()
                                 : Since(start));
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

  // Pumps the host's loop until `done` holds: the time since `start` goes into the step. The
  // reason on failure, empty on success.
  std::string AwaitShown(TourStep& step, Clock::time_point start, const std::function<bool()>& done,
                         const std::string& failure) {
    while (!done()) {
      if (Since(start) > options_.stepTimeoutMs) return failure;
      host_.Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A frame is announced as it is presented; the draw it asks for puts it on screen.
    host_.Pump();
    step.latencies.push_back(Since(start));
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
  Tour tour(host, options, 10);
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

  std::vector<KROUnicodeString> exploded;
  tour.Step("play the exploded view", [&](TourStep& step) {
    exploded = FirstFrames(host.Animation().GetAvailableFrames(), 10);
    if (exploded.empty()) return std::string("the service offers no animation frames");
    host.TakeShownFrames();
    const auto asked = Clock::now();
    if (FAILED(
            host.Animation().PlayAnimation(exploded, KROStreamingAnimationHelper::NoLoop, 0.1f))) {
      return std::string("the viewer refused to play");
    }
    std::vector<std::string> shown;
    return tour.AwaitShown(
        step, asked,
        [&] {
          const std::vector<std::string> taken = host.TakeShownFrames();
          shown.insert(shown.end(), taken.begin(), taken.end());
          return ShownInOrder(shown, exploded);
        },
        "not every frame was shown in order");
  });
  tour.Step("pause it", [&](TourStep& step) {
    if (exploded.empty()) return std::string("there is nothing to play");
    host.TakeShownFrames();
    if (FAILED(host.Animation().PlayAnimation(exploded, KROStreamingAnimationHelper::Loop, 0.1f))) {
      return std::string("the viewer refused to play");
    }
    std::string reason = tour.AwaitShown(
        step, Clock::now(), [&] { return host.TakeShownFrames().size() > 0; },
        "the animation did not start again");
    if (!reason.empty()) return reason;
    step.latencies.clear();
    reason = tour.Request(step, [&] {
      return host.Animation().SetAnimationState(KROStreamingAnimationHelper::Paused);
    });
    if (!reason.empty()) return reason;
    // Paused: after the frames already on their way, what is on screen stays there for a time in
    // which five more would have followed.
    const auto pumpFor = [&](double ms) {
      const auto asked = Clock::now();
      while (Since(asked) < ms) {
        host.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    pumpFor(300);
    host.TakeShownFrames();
    pumpFor(500);
    return host.TakeShownFrames().empty() ? std::string() : "frames went on after the pause";
  });
  tour.Step("step to a frame", [&](TourStep& step) {
    if (exploded.size() < 5) return std::string("there are not enough frames");
    const KROUnicodeString& target = exploded[4];
    const auto asked = Clock::now();
    if (FAILED(host.Animation().SetActiveFrame(target))) return std::string("the viewer refused");
    return tour.AwaitShown(
        step, asked, [&] { return host.Viewer().GetDisplayedFrameIdentifier(0) == target; },
        "frame " + target.ToStdString() + " was not shown");
  });
  tour.Step("capture a PNG", [&](TourStep& step) {
    const std::string path = options.outDir + "/capture.png";
    const auto asked = Clock::now();
    if (FAILED(host.Capture(path, kPngFileType))) return std::string("no picture came back");
    step.latencies.push_back(Since(asked));
    std::ifstream file(path, std::ios::binary);
    char signature[8] = {};
    file.read(signature, sizeof signature);
    return std::string(signature, 8) == "\x89PNG\r\n\x1a\n" ? std::string()
                                                            : "the picture is no PNG";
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
