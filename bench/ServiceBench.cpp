// What a picture of krostream-service costs, and how long a camera change takes to reach the
// screen of a real viewer.
//
//   service_bench [--steps N] [--seconds S]
//
// 1. Per frame of the default model at 1280 x 720 and 1920 x 1080: the service's render, read-back
//    and JPEG encode, the encode against bare libjpeg-turbo doing the same work.
// 2. Motion-to-photon through a viewer of 1280 x 720 on the real service process, for JPEG, raw,
//    H.264 and WebRTC pictures: from a camera change until displayedCallId reaches its call and a
//    picture was shown (WebRTC pictures travel apart from the records that carry call numbers),
//    split into the service (its own medians of render, read-back and encode), the client (decode
//    and texture update) and the transport (the rest). Goals: at most 1.3 x the service's work,
//    the client at most 10 % of it. H.264 and WebRTC are also held against JPEG in the same run,
//    by their medians.
// 3. Frames per second while the camera moves all the time, without waiting for the pictures:
//    pictures shown per second, for JPEG, H.264 and WebRTC.
// 4. The service process's resident memory while a viewer orbits for S seconds (default 60).
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "KROCleaner.h"
#include "KROGraphicWindow.h"
#include "ViewerTestAccess.h"
#include "render/GlContext.h"
#include "render/Renderer.h"
#include "scene/Scene.h"
#include "session/FrameEncoder.h"
#include "KRO3DStreamingViewer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kModel[] =
    "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";

double Since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()))];
}

Service::ViewCamera Orbit(const Service::Vec3& centre, double distance, double degrees) {
  const double angle = degrees * M_PI / 180;
  Service::ViewCamera camera;
  camera.origin = centre + Service::Vec3{std::sin(angle), 0.3, std::cos(angle)} * distance;
  camera.direction = Service::Normalized(centre - camera.origin);
  camera.up = {0, 1, 0};
  camera.focusDistance = distance;
  return camera;
}

bool FrameCosts(int width, int height, int frames) {
  Service::Scene scene;
  std::string error;
  if (!scene.Load(kModel, error))
    return std::printf("cannot load the model: %s\n", error.c_str()), false;
  const auto context = Service::GlContext::Create(error);
  if (!context || !context->MakeCurrent())
    return std::printf("no OpenGL ES: %s\n", error.c_str()), false;
  Service::Renderer renderer;
  if (!renderer.Initialize(scene, error) || !renderer.Resize(width, height, error)) {
    return std::printf("renderer: %s\n", error.c_str()), false;
  }
  const Service::Box bounds = scene.WorldBounds(0);
  const Service::ViewCamera fitted =
      Service::FitAll(Orbit(bounds.Center(), 1, 0), bounds, double(width) / height);
  const double distance = Service::Length(fitted.origin - bounds.Center());
  Service::FrameEncoder encoder(Service::StreamFormat::Jpeg);
  tjhandle bare = tjInitCompress();
  std::vector<unsigned char> bareOut(tjBufSize(width, height, TJSAMP_420));
  std::vector<double> render, readBack, encode, bareEncode;
  for (int frame = 0; frame < frames; ++frame) {
    const Service::ViewCamera camera = Orbit(bounds.Center(), distance, frame * 360.0 / frames);
    const auto projection = Service::ComputeProjection(camera, width, height, bounds);
    auto start = Clock::now();
    renderer.Draw(projection, {});
    renderer.Finish();
    render.push_back(Since(start));
    start = Clock::now();
    unsigned char* pixels = encoder.PixelsFor(width, height);
    renderer.ReadColor(pixels);
    readBack.push_back(Since(start));
    start = Clock::now();
    const Vorn::Binary jpeg = encoder.Finish(70, error);
    encode.push_back(Since(start));
    start = Clock::now();
    unsigned char* out = bareOut.data();
    unsigned long size = bareOut.size();
    tjCompress2(bare, pixels, width, 0, height, TJPF_RGBA, &out, &size, TJSAMP_420, 70,
                TJFLAG_NOREALLOC | TJFLAG_FASTDCT);
    bareEncode.push_back(Since(start));
  }
  tjDestroy(bare);
  std::printf(
      "%4d x %-4d  render %6.1f ms  read-back %5.1f ms  JPEG encode %5.1f ms "
      "(bare libjpeg-turbo %5.1f ms, ratio %.2f)\n",
      width, height, Percentile(render, 0.5), Percentile(readBack, 0.5), Percentile(encode, 0.5),
      Percentile(bareEncode, 0.5), Percentile(encode, 0.5) / Percentile(bareEncode, 0.5));
  return true;
}

struct ServiceRun {
  explicit ServiceRun(const std::string& state)
      : process({KROSTREAM_SERVICE, "--listen", "127.0.0.1:0", "--state", state, "--linger", "0"}) {
    const std::string trust =
        process.WaitForLineStartingWith("trust its certificate: export VORN_CA_FILE=");
    if (!trust.empty()) setenv("VORN_CA_FILE", trust.substr(trust.find('=') + 1).c_str(), 1);
    const std::string listening = process.WaitForLineStartingWith("listening on ");
    if (!listening.empty()) url = listening.substr(std::string("listening on ").size());
  }
  long ResidentKiB() const {
    std::ifstream status("/proc/" + std::to_string(process.GetPid()) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
  }
  TestSupport::ChildProcess process;
  std::string url;
};

struct ViewerDeleter {
  void operator()(KRO3DStreamingViewer* viewer) const { viewer->Release(); }
};

// A host window of 1280 x 720 whose main viewpoint orbits the model, one step per call.
class OrbitingHost {
 public:
  OrbitingHost(const std::string& url, const char* serverName, Vis::SessionType type)
      : viewer_(new KRO3DStreamingViewer(&Dialog(), "bench", 0, 1280, 720, 0)), access_(*viewer_) {
    static_cast<KROGraphicWindow*>(viewer_->GetSupport())->Expose();
    connected =
        viewer_->SetConnectionParameters(url, {"bench", serverName, type},
                                         KRO3DStreamingViewer::kNoAuthentification) == S_OK &&
        viewer_->WaitPendingDraw(30000, true) == S_OK;
    if (!connected) return;
    KRO3DViewpoint* viewpoint = viewer_->GetMain3DViewpoint();
    const KROMathPoint eye = viewpoint->GetOrigin();
    const KROMathDirectionf sight = viewpoint->GetSightDirection();
    distance_ = viewpoint->GetFocusDistance();
    centre_ = {eye.x + sight.x * distance_, eye.y + sight.y * distance_,
               eye.z + sight.z * distance_};
  }

  // Moves the camera one step on, waits until the screen shows it: motion-to-photon and the
  // presentation time of the frame that showed it, in milliseconds.
  bool Step(double degrees, double& motionToPhoton, double& client) {
    const auto start = Clock::now();
    MoveTo(degrees);
    const std::uint64_t target = access_.View(0).submittedCallId;
    bool pictureShown = false;
    while (access_.View(0).displayedCallId < target || !pictureShown) {
      if (Since(start) > 10000) return false;
      const auto present = Clock::now();
      pictureShown |= PresentOnce();
      if (access_.View(0).displayedCallId >= target && pictureShown) {
        client = Since(present) + DecodeMs();
      }
    }
    motionToPhoton = Since(start);
    KROCleaner::EndTransaction();
    return true;
  }

  // Pictures shown per second while the camera turns a degree every `interval`, never waiting.
  double FramesPerSecond(double seconds, std::chrono::milliseconds interval) {
    const auto start = Clock::now();
    auto nextMove = start;
    int degrees = 0, pictures = 0;
    while (Since(start) < seconds * 1000) {
      if (Clock::now() >= nextMove) {
        MoveTo(++degrees);
        nextMove += interval;
      }
      pictures += PresentOnce();
      KROCleaner::EndTransaction();
    }
    return pictures / seconds;
  }

  bool connected = false;

 private:
  void MoveTo(double degrees) {
    const Service::ViewCamera next = Orbit(centre_, distance_, degrees);
    KRO3DViewpoint* viewpoint = viewer_->GetMain3DViewpoint();
    viewpoint->BeginModification();
    viewpoint->SetOrigin({next.origin.x, next.origin.y, next.origin.z});
    viewpoint->SetSightDirection(
        {float(next.direction.x), float(next.direction.y), float(next.direction.z)});
    viewpoint->SetUpDirection({0, 1, 0});
    viewpoint->EndModification(1);
  }
  // One presentation, as at the end of a draw; whether it showed a picture (not a record of
  // call numbers alone): the view's texture is new or was updated.
  bool PresentOnce() {
    const ViewParameters& view = access_.View(0);
    const IVisTexture* texture = view.texture.Get();
    const std::uint64_t updates = texture ? texture->GetUpdateCount() : 0;
    access_.OnSwap();
    return view.texture.Get() != texture || (texture && texture->GetUpdateCount() != updates);
  }
  // An H.264 picture is decoded on the node's thread as it arrives, before its presentation; the
  // viewer says how long the newest one took (nothing for other pictures, decoded when presented).
  double DecodeMs() const {
    KRO3DStreamingViewer::StreamingCounters counters;
    viewer_->GetStreamingCounters(0, counters);
    return counters.lastDecodeMicroseconds / 1000.0;
  }
  static KRODialog& Dialog() {
    static KRODialog dialog("service bench");
    return dialog;
  }
  std::unique_ptr<KRO3DStreamingViewer, ViewerDeleter> viewer_;
  KRO3DStreamingViewerTestAccess access_;
  Service::Vec3 centre_;
  double distance_ = 1;
};

// The median motion-to-photon in milliseconds, 0 when the viewer did not get there.
double MotionToPhoton(const std::string& state, const char* label, const char* serverName,
                      Vis::SessionType type, int steps) {
  ServiceRun service(state);
  std::vector<double> latencies, clients;
  {
    OrbitingHost host(service.url, serverName, type);
    if (!host.connected) {
      std::printf("%s: the viewer did not connect\n", label);
      return 0;
    }
    for (int step = 1; step <= steps; ++step) {
      double latency = 0, client = 0;
      if (!host.Step(step * 360.0 / steps, latency, client)) {
        std::printf("%s: step %d never reached the screen\n", label, step);
        return 0;
      }
      latencies.push_back(latency);
      clients.push_back(client);
    }
  }
  const std::string closed = service.process.WaitForLineStartingWith("session bench closed: ");
  double render = 0, readBack = 0, encode = 0;
  unsigned long frames = 0;
  std::sscanf(closed.c_str(),
              "session bench closed: %lu frames, median render %lf ms, read-back %lf ms, encode "
              "%lf ms",
              &frames, &render, &readBack, &encode);
  const double total = Percentile(latencies, 0.5), serviceWork = render + readBack + encode;
  const double client = Percentile(clients, 0.5);
  std::printf(
      "%-6s motion-to-photon median %6.1f ms (p95 %6.1f) = service %5.1f (render %.1f, "
      "read-back %.1f, encode %.1f) + transport %5.1f + client %5.1f\n"
      "      ratio to the service's work %.2f (goal <= 1.3), client share %.0f %% (goal <= "
      "10 %%), %lu frames\n",
      label, total, Percentile(latencies, 0.95), serviceWork, render, readBack, encode,
      total - serviceWork - client, client, total / serviceWork, 100 * client / total, frames);
  return total;
}

// Pictures per second on screen while the camera never rests.
void FramesPerSecond(const std::string& state, const char* label, const char* serverName,
                     Vis::SessionType type) {
  ServiceRun service(state);
  OrbitingHost host(service.url, serverName, type);
  if (!host.connected) {
    std::printf("%s: the viewer did not connect\n", label);
    return;
  }
  host.FramesPerSecond(1, std::chrono::milliseconds(20));  // warm-up
  std::printf("%-6s %5.1f pictures/s on screen, camera moving every 20 ms\n", label,
              host.FramesPerSecond(5, std::chrono::milliseconds(20)));
}

void MemoryWhileOrbiting(const std::string& state, int seconds) {
  ServiceRun service(state);
  OrbitingHost host(service.url, "RenderServer", Vis::kJpegSession);
  if (!host.connected) return;
  const auto start = Clock::now();
  long first = 0, peak = 0;
  int step = 0;
  double latency = 0, client = 0;
  while (Since(start) < seconds * 1000.0) {
    host.Step(++step * 3.0, latency, client);
    const long resident = service.ResidentKiB();
    if (first == 0 && Since(start) > 5000) first = resident;
    peak = std::max(peak, resident);
  }
  const long last = service.ResidentKiB();
  std::printf(
      "memory  service resident %ld KiB after 5 s, %ld KiB after %d s (peak %ld), "
      "%d camera steps: %+ld KiB\n",
      first, last, seconds, peak, step, last - first);
}

}  // namespace

int main(int argc, char** argv) {
  int steps = 40, seconds = 60;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--steps") steps = std::atoi(argv[i + 1]);
    if (option == "--seconds") seconds = std::atoi(argv[i + 1]);
  }
  char folder[] = "/tmp/krostream-bench-XXXXXX";
  const std::string state = mkdtemp(folder) ? folder : "/tmp";
  std::printf("== frame costs, default model\n");
  if (!FrameCosts(1280, 720, 30) || !FrameCosts(1920, 1080, 30)) return 1;
  std::printf("== motion-to-photon through a 1280 x 720 viewer, %d camera steps\n", steps);
  const double jpeg = MotionToPhoton(state, "JPEG", "RenderServer", Vis::kJpegSession, steps);
  MotionToPhoton(state, "raw", "RenderServer-raw", Vis::kViewSizedRawSession, steps);
  const double h264 = MotionToPhoton(state, "H.264", "RenderServer-h264", Vis::kH264Session, steps);
  const double webrtc =
      MotionToPhoton(state, "WebRTC", "RenderServer-webrtc", Vis::kWebRTCSession, steps);
  if (jpeg > 0 && h264 > 0 && webrtc > 0) {
    std::printf("      motion-to-photon medians against JPEG: H.264 %.2f, WebRTC %.2f\n",
                h264 / jpeg, webrtc / jpeg);
  }
  std::printf("== frames per second through a 1280 x 720 viewer\n");
  FramesPerSecond(state, "JPEG", "RenderServer", Vis::kJpegSession);
  FramesPerSecond(state, "H.264", "RenderServer-h264", Vis::kH264Session);
  FramesPerSecond(state, "WebRTC", "RenderServer-webrtc", Vis::kWebRTCSession);
  std::printf("== memory while orbiting\n");
  MemoryWhileOrbiting(state, seconds);
  return 0;
}
