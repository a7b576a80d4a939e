/*
 * Wraps a streaming viewer and its graphic window for the app. It connects to a session, steers
 * the main viewpoint, forwards mouse events, hides and shows the selection, and saves images. A
 * nested Listener subscribes to the viewer's error, pick and frame events and the window's
 * end-of-draw event, and forwards them to the host. The host stores error lines, the picked
 * selection, shown frame IDs and draw times. Sample turns the stored draw times and byte counters
 * into per-second figures. It also measures motion-to-photon from the last camera change recorded
 * by Orbit, Pan, Zoom and Reframe.
 */
#include "StreamingHost.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "KRODeviceEvent.h"
#include "KROEventLoop.h"
#include "KROStreamingErrorEvent.h"
#include "KROStreamingFrameEvent.h"
#include "KROStreamingPickEvent.h"
#include "KROVizViewer.h"

namespace {

// Double-precision 3D arithmetic for the camera moves below.
struct Vector {
  double x, y, z;
};
Vector operator+(Vector a, Vector b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vector operator-(Vector a, Vector b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vector operator*(Vector a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
double Dot(Vector a, Vector b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vector Cross(Vector a, Vector b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector is returned unchanged instead of being divided by zero.
Vector Unit(Vector a) {
  const double length = std::sqrt(Dot(a, a));
  return length > 0 ? a * (1 / length) : a;
}
// Rodrigues' rotation of v around the unit axis.
Vector Rotate(Vector v, Vector axis, double radians) {
  const double c = std::cos(radians), s = std::sin(radians);
  return v * c + Cross(axis, v) * s + axis * (Dot(axis, v) * (1 - c));
}
Vector From(const KROMathPoint& p) {
  return {p.x, p.y, p.z};
}
Vector From(const KROMathDirectionf& d) {
  return {d.x, d.y, d.z};
}
// Narrows to float for the viewpoint's direction type.
KROMathDirectionf Direction(Vector v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// Readable session names for the overlay. Unknown types read "other".
const char* TypeName(Vis::SessionType type) {
  switch (type) {
    case Vis::kJpegSession:
      return "JPEG stills";
    case Vis::kViewSizedRawSession:
      return "raw, view-sized";
    case Vis::kSelfSizedRawSession:
      return "raw, self-sized";
    case Vis::kH264Session:
      return "H.264 video";
    case Vis::kWebRTCSession:
      return "WebRTC video";
    default:
      return "other";
  }
}

// A function-local static, created on first use and shared by every host.
KRODialog& Dialog() {
  static KRODialog dialog("krostream-view");
  return dialog;
}

}  // namespace

// Subscribes the host to what the viewer and its window publish, for as long as it lives.
class StreamingHost::Listener : public KROEventSubscriber {
 public:
  // IDs are stored as error, pick, frame, draw. Detach relies on that order: the first three
  // belong to the viewer, the last to the window.
  Listener(StreamingHost& host) : host_(host) {
    ids_ = {
        AddCallback(host.viewer_, KRO3DStreamingViewer::STREAMING_ERROR(), &Listener::OnError, 0),
        AddCallback(host.viewer_, KRO3DStreamingViewer::STREAMING_PICK(), &Listener::OnPick, 0),
        AddCallback(host.viewer_, KRO3DStreamingViewer::STREAMING_FRAME(), &Listener::OnFrame, 0),
        AddCallback(host.window_, KROGraphicWindow::GRAPHICWINDOW_ENDING_DRAW(), &Listener::OnDraw,
                    0)};
  }
  // Called by the host's destructor before the viewer is released, so no callback reaches a host
  // being destroyed.
  void Detach() {
    RemoveCallback(host_.viewer_, ids_[0]);
    RemoveCallback(host_.viewer_, ids_[1]);
    RemoveCallback(host_.viewer_, ids_[2]);
    RemoveCallback(host_.window_, ids_[3]);
  }
  void OnError(const char*, KROBaseUnknown*, KRONotification* event, KROSubscriberData,
               KROCallbackId) {
    host_.OnError(event);
  }
  void OnPick(const char*, KROBaseUnknown*, KRONotification* event, KROSubscriberData,
              KROCallbackId) {
    host_.OnPick(event);
  }
  void OnFrame(const char*, KROBaseUnknown*, KRONotification* event, KROSubscriberData,
               KROCallbackId) {
    host_.OnFrame(event);
  }
  void OnDraw(const char*, KROBaseUnknown*, KRONotification*, KROSubscriberData, KROCallbackId) {
    host_.OnDraw();
  }

 private:
  StreamingHost& host_;
  std::array<KROCallbackId, 4> ids_{};
};

// The window is the viewer's support object. The listener and the animation helper are created
// once both exist.
StreamingHost::StreamingHost(int width, int height)
    : viewer_(new KRO3DStreamingViewer(&Dialog(), "StreamingViewer", 0, width, height, 0)),
      window_(static_cast<KROGraphicWindow*>(viewer_->GetSupport())) {
  listener_ = KROPtr<Listener>::Adopt(new Listener(*this));
  animation_ =
      KROPtr<KROStreamingAnimationHelper>::Adopt(KROStreamingAnimationHelper::Create(viewer_, 0));
  window_->Expose();
}

StreamingHost::~StreamingHost() {
  animation_ = nullptr;  // it holds the viewer
  listener_->Detach();
  viewer_->Release();
}

// Keeps the options for Reconnect. An empty user means no authentication. Success also waits up to
// 30 s for pictures.
HRESULT StreamingHost::Connect(const ConnectionOptions& options) {
  figures_.sessionType = TypeName(options.type);
  connection_ = options;
  const KRO3DStreamingViewer::AuthParams credentials =
      options.user.empty() ? KRO3DStreamingViewer::kNoAuthentification
                           : KRO3DStreamingViewer::AuthParams{"", options.user, options.password};
  const HRESULT connected = viewer_->SetConnectionParameters(
      options.serviceUrl, {options.session, options.serverName, options.type}, credentials);
  if (FAILED(connected)) return connected;
  return WaitForPictures(30000);
}

// Reconnects view 0 using the stored session, server name and type, without passing the URL or
// credentials again.
HRESULT StreamingHost::Reconnect() {
  const HRESULT connected = viewer_->ConnectView(
      0, {connection_.session, connection_.serverName, connection_.type});
  if (FAILED(connected)) return connected;
  return WaitForPictures(30000);
}

void StreamingHost::Resize(int width, int height) {
  window_->Resize(static_cast<float>(width), static_cast<float>(height));
}

// Turns the eye around the point at the focus distance along the line of sight. The eye is then
// put back at target − sight × distance, so that point stays fixed. With sight +x and up +z, a yaw
// of 90 becomes −π/2 about z and turns the sight to −y.
void StreamingHost::Orbit(double yawDegrees, double pitchDegrees) {
  KRO3DViewpoint* viewpoint = viewer_->GetMain3DViewpoint();
  const double distance = viewpoint->GetFocusDistance();
  const Vector eye = From(viewpoint->GetOrigin());
  Vector sight = Unit(From(viewpoint->GetSightDirection()));
  Vector up = Unit(From(viewpoint->GetUpDirection()));
  const Vector target = eye + sight * distance;
  const Vector right = Unit(Cross(sight, up));
  // Yaw about the view's up, pitch about its right: the target stays where it is on screen.
  const double yaw = -yawDegrees * M_PI / 180, pitch = -pitchDegrees * M_PI / 180;
  sight = Rotate(Rotate(sight, up, yaw), Rotate(right, up, yaw), pitch);
  // Up is pitched about the same yawed right axis as the sight, so the two stay perpendicular.
  up = Rotate(up, Rotate(right, up, yaw), pitch);
  viewpoint->BeginModification();
  viewpoint->SetOrigin({target.x - sight.x * distance, target.y - sight.y * distance,
                        target.z - sight.z * distance});
  viewpoint->SetSightDirection(Direction(Unit(sight)));
  viewpoint->SetUpDirection(Direction(Unit(up)));
  viewpoint->EndModification(1);
  CameraChanged();
}

void StreamingHost::Pan(double dxPixels, double dyPixels) {
  KRO3DViewpoint* viewpoint = viewer_->GetMain3DViewpoint();
  const Vector sight = Unit(From(viewpoint->GetSightDirection()));
  const Vector up = Unit(From(viewpoint->GetUpDirection()));
  const Vector right = Unit(Cross(sight, up));
  // World units per pixel at the focus distance: what lies there follows the pointer.
  const double perPixel = 2 * viewpoint->GetFocusDistance() *
                          std::tan(viewpoint->GetAngle() * M_PI / 360) /
                          std::max(1.0f, window_->GetHeight());
  // The eye moves against the pointer horizontally, and up for a downward drag because screen y
  // grows downward, so the scene follows the pointer.
  const Vector move = right * (-dxPixels * perPixel) + up * (dyPixels * perPixel);
  const Vector eye = From(viewpoint->GetOrigin()) + move;
  viewpoint->SetOrigin({eye.x, eye.y, eye.z});
  CameraChanged();
}

void StreamingHost::Zoom(double factor) {
  KRO3DViewpoint* viewpoint = viewer_->GetMain3DViewpoint();
  const double distance = viewpoint->GetFocusDistance();
  const Vector sight = Unit(From(viewpoint->GetSightDirection()));
  const Vector target = From(viewpoint->GetOrigin()) + sight * distance;
  // The eye slides along the sight so the target stays put. Distance 10 with factor 0.5 leaves the
  // eye 5 from the target. The focus distance is scaled to match, so later orbits keep the same
  // target.
  const Vector eye = target - sight * (distance * factor);
  viewpoint->BeginModification();
  viewpoint->SetOrigin({eye.x, eye.y, eye.z});
  viewpoint->SetFocusDistance(static_cast<float>(distance * factor));
  viewpoint->EndModification(1);
  CameraChanged();
}

void StreamingHost::Reframe() {
  viewer_->GetMain3DViewpoint()->EndAction();
  // Counts as a camera change for the motion-to-photon figure.
  CameraChanged();
}

void StreamingHost::Press(int button, int x, int y) {
  // The event is created with new, published, then this host's reference is released.
  auto* event = new KROPressEvent(viewer_->GetVizViewer()->GetMouseDevice(), button, x, y);
  window_->PublishDeviceAction(event);
  event->Release();
}

void StreamingHost::Release(int button, int x, int y) {
  auto* event = new KROReleaseEvent(viewer_->GetVizViewer()->GetMouseDevice(), button, x, y);
  window_->PublishDeviceAction(event);
  event->Release();
}

void StreamingHost::Move(float x, float y) {
  auto* event = new KROMotionEvent(viewer_->GetVizViewer()->GetMouseDevice(), x, y);
  window_->PublishDeviceAction(event);
  event->Release();
}

// Copies each path into a unique_ptr because the viewer's calls take owned paths. selection_ and
// hidden_ keep their own copies.
KRO3DStreamingViewer::RepPaths StreamingHost::Owned(const std::vector<Vis::RepPath>& paths) const {
  KRO3DStreamingViewer::RepPaths owned;
  for (const Vis::RepPath& path : paths) owned.push_back(std::make_unique<Vis::RepPath>(path));
  return owned;
}

HRESULT StreamingHost::HighlightSelection() {
  return viewer_->Highlight(0, Owned(selection_));
}

HRESULT StreamingHost::HideSelection() {
  // S_FALSE with no call when nothing is selected.
  if (selection_.empty()) return S_FALSE;
  const HRESULT hidden = viewer_->HideShow(0, Owned(selection_), false);
  // Remembered only when hiding succeeded, so ShowAll shows exactly what was hidden.
  if (SUCCEEDED(hidden)) hidden_.insert(hidden_.end(), selection_.begin(), selection_.end());
  return hidden;
}

HRESULT StreamingHost::ShowAll() {
  if (hidden_.empty()) return S_FALSE;
  const HRESULT shown = viewer_->HideShow(0, Owned(hidden_), true);
  // Kept on failure, so ShowAll can be tried again.
  if (SUCCEEDED(shown)) hidden_.clear();
  return shown;
}

void StreamingHost::Pump() {
  KROEventLoop::Get().ProcessPending();
}

// Waits for the pending draw, then runs pending events. For WebRTC sessions that waited
// successfully, it also runs the event loop until one more draw or 500 ms have passed, and returns
// S_OK either way.
HRESULT StreamingHost::WaitForPictures(unsigned timeoutMs) {
  const HRESULT waited = viewer_->WaitPendingDraw(timeoutMs, true);
  Pump();
  if (waited != S_OK || connection_.type != Vis::kWebRTCSession) return waited;
  // WebRTC pictures travel apart from the records that say which calls they show, and follow
  // them by the track's latency: the screen has caught up at the next picture. (Rarely, the
  // picture came first; the next draw is then the still that follows any change.)
  constexpr auto kPictureWait = std::chrono::milliseconds(500);
  // The count is taken before the loop runs, so any OnDraw during RunUntil ends the wait.
  const unsigned long seen = drawCount_;
  KROEventLoop::Get().RunUntil([&] { return drawCount_ != seen; }, kPictureWait);
  return S_OK;
}

HRESULT StreamingHost::Screenshot(const std::string& pngPath) const {
  return window_->SaveScreenshot(pngPath.c_str());
}

std::vector<std::string> StreamingHost::TakeShownFrames() {
  // Hands over the collected frame IDs and leaves the list empty, so each ID is returned once.
  return std::exchange(shownFrames_, {});
}

// Asks for an image at the window's size. E_FAIL when the call fails, returns no bytes, or the
// file cannot be written.
HRESULT StreamingHost::Capture(const std::string& path, std::uint8_t fileType) {
  std::uint32_t width = static_cast<std::uint32_t>(window_->GetWidth());
  std::uint32_t height = static_cast<std::uint32_t>(window_->GetHeight());
  std::vector<std::uint8_t> file;
  if (FAILED(viewer_->GetImage(0, width, height, fileType, 90, file)) || file.empty()) {
    return E_FAIL;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return out ? S_OK : E_FAIL;
}

void StreamingHost::CameraChanged() {
  cameraChangedAt_ = Clock::now();
}

// Motion-to-photon is taken when a camera change is pending and a zero-timeout WaitPendingDraw
// returns S_OK. The measured time therefore includes the wait until this Sample call. Draw times
// and byte samples older than a second are dropped, with at least one byte sample kept. The frame
// rate is the number of draws left. The byte rate divides the counter's growth by the span between
// the oldest and newest samples: 450,000 bytes over 0.9 s gives 500,000 B/s.
const StreamingHost::Figures& StreamingHost::Sample() {
  const auto now = Clock::now();
  if (cameraChangedAt_ && viewer_->WaitPendingDraw(0, false) == S_OK) {
    figures_.lastMotionToPhotonMs =
        std::chrono::duration<double, std::milli>(Clock::now() - *cameraChangedAt_).count();
    cameraChangedAt_.reset();
  }
  viewer_->GetStreamingCounters(0, figures_.counters);
  // Decode time is set only for H.264 sessions, and the previous value stays when the counter
  // reads 0.
  if (connection_.type == Vis::kH264Session && figures_.counters.lastDecodeMicroseconds > 0) {
    figures_.decodeMs = figures_.counters.lastDecodeMicroseconds / 1000.0;
  }
  bytes_.emplace_back(now, figures_.counters.bytesReceived);
  const auto second = std::chrono::seconds(1);
  while (!draws_.empty() && now - draws_.front() > second) draws_.pop_front();
  while (bytes_.size() > 1 && now - bytes_.front().first > second) bytes_.pop_front();
  figures_.framesPerSecond = static_cast<double>(draws_.size());
  const double span = std::chrono::duration<double>(now - bytes_.front().first).count();
  figures_.bytesPerSecond =
      span > 0 ? static_cast<double>(bytes_.back().second - bytes_.front().second) / span : 0;
  return figures_;
}

void StreamingHost::OnError(KRONotification* event) {
  const auto* error = static_cast<KROStreamingErrorEvent*>(event);
  const std::string status = error->GetErrorStatus().ToStdString();
  figures_.errors.push_back(status + ": " + error->GetErrorMessage().ToStdString());
  // Kept in full where the overlay has room for the newest only.
  std::fprintf(stderr, "krostream-view: error: %s\n", figures_.errors.back().c_str());
  ++figures_.errorCount;
  // Only the newest kKeptErrors lines are kept, while errorCount counts them all.
  if (figures_.errors.size() > kKeptErrors) figures_.errors.erase(figures_.errors.begin());
  // The listener gets the bare status after the figures have been updated.
  if (errorListener_) errorListener_(status);
}

void StreamingHost::OnPick(KRONotification* event) {
  // Replaces the whole selection with the picked objects. picks counts pick events.
  selection_ = static_cast<KROStreamingPickEvent*>(event)->GetPickedObjects();
  ++figures_.picks;
}

void StreamingHost::OnFrame(KRONotification* event) {
  shownFrames_.push_back(static_cast<KROStreamingFrameEvent*>(event)->GetFrameID().ToStdString());
}

// The time and count recorded here feed WaitForPictures and Sample's frame rate.
void StreamingHost::OnDraw() {
  lastDrawAt_ = Clock::now();
  ++drawCount_;
  draws_.push_back(lastDrawAt_);
}
