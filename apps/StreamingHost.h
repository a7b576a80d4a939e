#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KRO3DStreamingViewer.h"
#include "KROEventSubscriber.h"
#include "KROGraphicWindow.h"
#include "KROPtr.h"
#include "KROStreamingAnimationHelper.h"
#include "VisRepPath.h"

// Where and how the host connects its viewer.
struct ConnectionOptions {
  std::string serviceUrl;
  std::string session = "demo";
  std::string serverName = "RenderServer";
  Vis::SessionType type = Vis::kJpegSession;
  std::string user;  // empty: no login
  std::string password;
};

// A host application's window with one streaming viewer, driven as a user drives it: the host's
// navigation moves the main viewpoint, the mouse goes to the window as device events, keys become
// scene commands. Everything on the user-interface thread.
class StreamingHost {
 public:
  static constexpr int kSelectionButton = 1;
  static constexpr int kMiddleButton = 2;

  StreamingHost(int width, int height);
  ~StreamingHost();
  StreamingHost(const StreamingHost&) = delete;
  StreamingHost& operator=(const StreamingHost&) = delete;

  // Connects view 0 and waits for its first picture. The viewer's result.
  HRESULT Connect(const ConnectionOptions& options);
  // Connects view 0 again as Connect did, after its service was lost.
  HRESULT Reconnect();
  const std::string& ServiceUrl() const { return connection_.serviceUrl; }
  // Runs with the status of each STREAMING_ERROR event, after the figures took it.
  void SetErrorListener(std::function<void(const std::string& status)> listener) {
    errorListener_ = std::move(listener);
  }
  KRO3DStreamingViewer& Viewer() { return *viewer_; }
  KROGraphicWindow& Window() { return *window_; }
  void Resize(int width, int height);

  // The host's navigation: around the point the camera looks at (its focus distance away),
  // across the view, and towards it (factor < 1 closer). Each is one camera change.
  void Orbit(double yawDegrees, double pitchDegrees);
  void Pan(double dxPixels, double dyPixels);
  void Zoom(double factor);
  // The end of a viewpoint manipulation, after which the viewer asks the service for a camera
  // that frames the visible scene.
  void Reframe();

  // The mouse as the window system hands it, in window pixels from the top-left.
  void Press(int button, int x, int y);
  void Release(int button, int x, int y);
  void Move(float x, float y);

  // What the last pick selected, by rep path; hiding it remembers it for ShowAll.
  const std::vector<Vis::RepPath>& Selection() const { return selection_; }
  HRESULT HighlightSelection();
  HRESULT HideSelection();
  HRESULT ShowAll();

  // One pass of the host's event loop: posted work, requested draws, dispatched events.
  void Pump();
  // Until the screen shows every call made: S_OK, or E_ABORT after timeoutMs.
  HRESULT WaitForPictures(unsigned timeoutMs);
  // When the window last drew: when the screen last changed.
  std::chrono::steady_clock::time_point LastDrawAt() const { return lastDrawAt_; }
  HRESULT Screenshot(const std::string& pngPath) const;

  // The service's animations of view 0.
  KROStreamingAnimationHelper& Animation() { return *animation_; }
  // Identifiers of the frames shown since the last call, in the order shown.
  std::vector<std::string> TakeShownFrames();
  // A picture of view 0 at the window's size, rendered apart from the stream and written to
  // `path`, in the service's file type `fileType`. E_FAIL when none came back.
  HRESULT Capture(const std::string& path, std::uint8_t fileType);

  // Figures for the statistics overlay and the tour's report.
  struct Figures {
    double framesPerSecond = 0;
    std::optional<double> lastMotionToPhotonMs;
    KRO3DStreamingViewer::StreamingCounters counters;
    double bytesPerSecond = 0;
    std::string sessionType;
    std::optional<double> decodeMs;   // of the newest picture, for streams decoded here
    std::vector<std::string> errors;  // newest last, at most kKeptErrors
    std::size_t errorCount = 0;       // every error so far, each also printed on stderr
    std::size_t picks = 0;
  };
  static constexpr std::size_t kKeptErrors = 8;
  // Samples the counters (call it every frame of the app).
  const Figures& Sample();

 private:
  class Listener;
  // What the viewer and its window publish.
  void OnError(KRONotification* event);
  void OnPick(KRONotification* event);
  void OnFrame(KRONotification* event);
  void OnDraw();
  using Clock = std::chrono::steady_clock;
  void CameraChanged();
  KRO3DStreamingViewer::RepPaths Owned(const std::vector<Vis::RepPath>& paths) const;

  KRO3DStreamingViewer* viewer_ = nullptr;
  KROGraphicWindow* window_ = nullptr;
  KROPtr<Listener> listener_;
  KROPtr<KROStreamingAnimationHelper> animation_;
  std::vector<std::string> shownFrames_;
  std::vector<Vis::RepPath> selection_;
  std::vector<Vis::RepPath> hidden_;
  Figures figures_;
  ConnectionOptions connection_;
  std::function<void(const std::string& status)> errorListener_;
  std::optional<Clock::time_point> cameraChangedAt_;
  std::deque<Clock::time_point> draws_;                            // of the last second
  Clock::time_point lastDrawAt_{};
  unsigned long drawCount_ = 0;
  std::deque<std::pair<Clock::time_point, std::uint64_t>> bytes_;  // of the last second
};
