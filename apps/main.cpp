// krostream-view: a desktop host application with one streaming viewer. It starts a
// krostream-service of its own unless told where one is, then shows the streamed model in a
// window (orbit, pick, select, hide, show), or, without a display, takes a scripted tour and
// writes screenshots and a report.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "HeadlessTour.h"
#include "ServiceLauncher.h"
#include "StreamingHost.h"
#include "WindowApp.h"

namespace {

// Pairs a session type with the server name a connection of that type asks for.
struct StreamKind {
  Vis::SessionType type;
  const char* serverName;
};

// Maps each --type value to its session type and server name; the keys are the values the option
// accepts, so the lookup in main cannot miss.
const std::map<std::string, StreamKind>& StreamKinds() {
  static const std::map<std::string, StreamKind> kKinds = {
      {"jpeg", {Vis::kJpegSession, "RenderServer"}},
      {"raw", {Vis::kViewSizedRawSession, "RenderServer-raw"}},
      {"self", {Vis::kSelfSizedRawSession, "RenderServer-self"}},
      {"h264", {Vis::kH264Session, "RenderServer-h264"}},
      {"webrtc", {Vis::kWebRTCSession, "RenderServer-webrtc"}},
  };
  return kKinds;
}

}  // namespace

// Exits 2 on a bad --size and 1 when the service cannot be started or connected; otherwise it
// returns the window's or the tour's result.
int main(int argc, char** argv) {
  std::string service, model, type = "jpeg", size = "1280x720", script;
  ConnectionOptions connection;
  TourOptions tour;
  bool headless = false;
  CLI::App app{
      "krostream-view: a 3D model rendered by a krostream service, streamed into a window.\n\n"
      "Without --service it starts krostream-service (found next to it) on a free loopback port\n"
      "and stops it on exit. With a display it opens a window:\n"
      "  right drag: orbit    shift + right drag: pan    wheel: zoom\n"
      "  left click: select   left drag: rubber band     middle click: focus\n"
      "  H: hide the selection   S: show all   F: reframe   P: screenshot   Q: quit\n"
      "If the service goes, the window says so and connects again by itself when it is back.\n"
      "Without one (or with --headless) it takes a scripted tour and writes a PNG per step,\n"
      "report.md, report.json and latencies.svg into --out.",
      "krostream-view"};
  // Help then shows each option's default, taken from its variable's starting value.
  app.option_defaults()->always_capture_default();
  app.add_option("--service", service,
                 "wss://…/hypervisor address of a running service (else one is started)");
  app.add_option("--model", model, "Model the started service renders (default: its own)")
      ->check(CLI::ExistingFile);
  app.add_option("--session", connection.session, "Session identifier");
  app.add_option("--type", type, "How pictures travel: jpeg, raw, self, h264 or webrtc")
      ->check(CLI::IsMember({"jpeg", "raw", "self", "h264", "webrtc"}));
  app.add_option("--user", connection.user, "Login, when the service requires one");
  app.add_option("--password", connection.password, "Password of --user");
  app.add_option("--size", size, "Window size, WIDTHxHEIGHT");
  app.add_flag("--headless", headless, "Take the scripted tour even where a display is");
  app.add_option("--out", tour.outDir, "Folder for screenshots and the tour's report");
  app.add_option("--orbit-steps", tour.orbitSteps, "Camera steps of the tour's full orbit")
      ->check(CLI::Range(1, 360));
  app.add_option("--script", script,
                 "Synthetic input for the window, ';'-separated: wait MS, move X,Y, click X,Y, "
                 "drag left|right|middle X0,Y0 X1,Y1 [shift], key C, screenshot NAME, quit");
  // Returns from main with CLI11's exit code on a parse error or after printing help.
  CLI11_PARSE(app, argc, argv);

  int width = 0, height = 0;
  // Both numbers must parse and lie within 16..8192; "1280x720" gives 1280 and 720.
  if (std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2 || width < 16 || height < 16 ||
      width > 8192 || height > 8192) {
    std::fprintf(stderr, "krostream-view: --size wants WIDTHxHEIGHT (16..8192), not \"%s\"\n",
                 size.c_str());
    return 2;
  }
  // Overrides the connection's default type and server name with those of --type.
  const StreamKind kind = StreamKinds().at(type);
  connection.type = kind.type;
  connection.serverName = kind.serverName;

  // Declared before the host, so the host is destroyed first when main returns.
  ServiceLauncher launcher;
  if (service.empty()) {
    std::string error;
    std::vector<std::string> options;
    // Without --model the service is started with no options.
    if (!model.empty()) options = {"--model", model};
    std::printf("starting krostream-service...\n");
    if (!launcher.Start(options, 60, error)) {
      std::fprintf(stderr, "krostream-view: %s\n", error.c_str());
      return 1;
    }
    // The started service's address then stands where --service would be.
    service = launcher.GetUrl();
  }
  connection.serviceUrl = service;
  std::printf("service: %s\n", service.c_str());

  StreamingHost host(width, height);
  const char* display = std::getenv("DISPLAY");
  // A window needs a non-empty DISPLAY and no --headless; otherwise the connection options go to
  // the tour instead of connecting here.
  if (!headless && display && *display) {
    // Connects before any window opens, so an unreachable service ends with 1 and no window.
    const HRESULT connected = host.Connect(connection);
    if (FAILED(connected)) {
      std::fprintf(stderr, "krostream-view: cannot connect to %s (0x%08X)\n", service.c_str(),
                   static_cast<unsigned>(connected));
      return 1;
    }
    return RunWindow(host,
                     {.outDir = tour.outDir, .session = connection.session, .script = script});
  }
  return RunTour(host, connection, tour);
}
