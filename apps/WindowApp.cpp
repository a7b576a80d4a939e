/*
 * Shows a StreamingHost's window in an SDL2 window and feeds SDL input back to the host. Run is
 * one loop on one thread: it waits briefly for SDL events and handles them, pumps the host, lets
 * the ServiceWatch probe and reconnect a lost service, samples the figures, advances the input
 * script, and presents only when something changed. A DrawCounter subscribed to the host window's
 * ending-draw event tells Present when the host's framebuffer is new, so it is copied into the SDL
 * texture only then. The right mouse button drives the host's navigation; other buttons and motion
 * go to the host as device input.
 */
#include "WindowApp.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "InputScript.h"
#include "ListeningProbe.h"
#include "ServiceWatch.h"
#include "StatisticsOverlay.h"
#include "StreamingHost.h"

namespace {

using Clock = std::chrono::steady_clock;

// Long enough to leave the processor alone when nothing happens, short enough that pictures
// arriving meanwhile are shown without a visible delay.
constexpr Uint32 kIdleWaitMs = 10;
// A right drag of 10 pixels orbits 4 degrees.
constexpr double kOrbitDegreesPerPixel = 0.4;
// One wheel notch away from the user zooms by 0.9, closer; one towards the user by 1/0.9.
// Fractional notches from precise wheels use 0.9 to that power.
constexpr double kZoomPerWheelStep = 0.9;
// A left press that moves less than this is a click, not a rubber band.
constexpr int kBandThreshold = 3;
// The figures change with no input at all.
constexpr auto kFiguresRefresh = std::chrono::milliseconds(250);
// How long a message from SetStatus stays on the overlay.
constexpr auto kStatusShown = std::chrono::seconds(4);
// Upper bound on waiting for pending pictures before a screenshot; after it the screenshot is
// taken anyway.
constexpr unsigned kScreenshotWaitMs = 10000;
// Loopback answers at once; a remote service is given the time of a slow network.
constexpr std::chrono::milliseconds kProbeTimeout(500);
// When this font cannot be loaded, the window still opens and only the overlay's text is missing.
constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Counts the host window's draws, so that its framebuffer is uploaded only when it changed.
class DrawCounter : public KROEventSubscriber {
 public:
  // Only counts; Present compares the count with the one it last uploaded.
  void OnEndingDraw(const char*, KROBaseUnknown*, KRONotification*, KROSubscriberData,
                    KROCallbackId) {
    ++draws;
  }
  unsigned long draws = 0;
};

// Holds references to the host and the options, which must outlive it; RunWindow keeps it for the
// length of one Run.
class WindowApp {
 public:
  WindowApp(StreamingHost& host, const WindowOptions& options);
  WindowApp(const WindowApp&) = delete;
  WindowApp& operator=(const WindowApp&) = delete;
  ~WindowApp();

  int Run();

 private:
  bool Open();
  void Handle(const SDL_Event& event);
  void Press(const SDL_MouseButtonEvent& button);
  void Release(const SDL_MouseButtonEvent& button);
  void Motion(const SDL_MouseMotionEvent& motion);
  void Key(SDL_Keycode key);
  void SaveScreenshot(const std::string& path);
  std::string NextScreenshotPath() const;
  void SetStatus(std::string status);
  void WatchService();
  void Present(const StreamingHost::Figures& figures);

  StreamingHost& host_;
  const WindowOptions& options_;
  InputScript script_;
  KROPtr<DrawCounter> drawCounter_;
  // Returned by AddCallback and needed to remove the subscription in the destructor.
  KROCallbackId drawCallback_ = 0;
  ServiceWatch watch_;
  ServiceWatch::State reportedState_ = ServiceWatch::State::Serving;
  unsigned long uploadedDraws_ = ~0UL;  // none: the host drew before the window opened

  bool sdlStarted_ = false;
  std::unique_ptr<SDL_Window, SdlFree<SDL_DestroyWindow>> window_;
  std::unique_ptr<SDL_Renderer, SdlFree<SDL_DestroyRenderer>> renderer_;
  SdlTexture picture_;
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  std::optional<StatisticsOverlay> overlay_;

  bool quit_ = false;
  bool dirty_ = true;  // something the overlay shows changed since the last present
  Clock::time_point presentedAt_;
  unsigned shiftKeys_ = 0;  // a bit for each shift key held
  bool rightHeld_ = false;
  // Where the left button went down, in window pixels; empty while it is up. Present draws the
  // rubber band from here to pointer_.
  std::optional<SDL_Point> leftPressedAt_;
  bool banding_ = false;
  SDL_Point pointer_{};

  std::size_t shownErrors_ = 0;
  std::string status_;
  Clock::time_point statusAt_;
};

// The watch probes the host's service URL for a listener and reconnects through the host; both
// lambdas capture the host by reference.
WindowApp::WindowApp(StreamingHost& host, const WindowOptions& options)
    : host_(host),
      options_(options),
      drawCounter_(KROPtr<DrawCounter>::Adopt(new DrawCounter)),
      watch_({.listening = [&host] { return SomethingListensAt(host.ServiceUrl(), kProbeTimeout); },
              .reconnect = [&host] { return host.Reconnect(); }}) {
  // Subscribed before Run starts, so draws from the first Pump are already counted.
  drawCallback_ =
      drawCounter_->AddCallback(&host_.Window(), KROGraphicWindow::GRAPHICWINDOW_ENDING_DRAW(),
                                &DrawCounter::OnEndingDraw, 0);
  // Routes every streaming error into the watch, so a failing call can mark the service lost
  // before a probe does. It captures this, so the destructor clears it.
  host_.SetErrorListener([this](const std::string& status) { watch_.OnError(status); });
}

// Undoes the constructor's two subscriptions first, then releases the SDL objects from the overlay
// and texture down to the window, each before what it was made from; SDL_Quit runs only if
// SDL_Init succeeded.
WindowApp::~WindowApp() {
  host_.SetErrorListener(nullptr);
  drawCounter_->RemoveCallback(&host_.Window(), drawCallback_);
  overlay_.reset();
  picture_.reset();
  renderer_.reset();
  window_.reset();
  if (sdlStarted_) SDL_Quit();
}

// Returns 1 when the script does not parse or no window opens, and 0 once quit_ is set.
int WindowApp::Run() {
  std::string error;
  if (!script_.Parse(options_.script, error)) {
    std::fprintf(stderr, "krostream-view: --script: %s\n", error.c_str());
    return 1;
  }
  if (!Open()) return 1;
  // Screenshot names from the script are relative to outDir.
  const auto screenshot = [this](const std::string& name) {
    SaveScreenshot(options_.outDir + "/" + name);
  };
  for (;;) {
    SDL_Event event;
    // Waits up to 10 ms for a first event, then drains the rest without waiting and stops early on
    // a quit; without events it still goes on to pump the host, so arriving pictures are shown.
    if (SDL_WaitEventTimeout(&event, kIdleWaitMs)) {
      do {
        Handle(event);
      } while (!quit_ && SDL_PollEvent(&event));
    }
    // Returns before pumping again, so quitting does not wait on the host.
    if (quit_) return 0;
    host_.Pump();
    WatchService();
    const StreamingHost::Figures& figures = host_.Sample();
    // New errors show on the overlay, so a changed count forces a present.
    if (figures.errorCount != shownErrors_) {
      shownErrors_ = figures.errorCount;
      dirty_ = true;
    }
    // Comes after the events were handled, so events the script pushes into SDL's queue are
    // handled on the next pass.
    script_.Advance(SDL_GetWindowID(window_.get()), screenshot);
    // Presents on changed input or status, on a host draw since the last upload, or at least every
    // 250 ms so the figures keep moving while idle.
    if (dirty_ || drawCounter_->draws != uploadedDraws_ ||
        Clock::now() - presentedAt_ >= kFiguresRefresh) {
      Present(figures);
    }
  }
}

// Each failure is printed on stderr and returns false; sdlStarted_ is set as soon as SDL_Init
// succeeds, so the destructor still calls SDL_Quit after a later failure.
bool WindowApp::Open() {
  const char* display = std::getenv("DISPLAY");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "krostream-view: cannot open a window (DISPLAY=%s): %s\n",
                 display ? display : "", SDL_GetError());
    return false;
  }
  sdlStarted_ = true;
  // Where no display answers, SDL falls back to drivers that show nothing; those are for whoever
  // names them in SDL_VIDEODRIVER.
  const std::string driver = SDL_GetCurrentVideoDriver();
  if ((driver == "offscreen" || driver == "dummy") && !SDL_GetHint(SDL_HINT_VIDEODRIVER)) {
    std::fprintf(stderr, "krostream-view: cannot open a window: no display answers at DISPLAY=%s\n",
                 display ? display : "");
    return false;
  }
  // Takes the session type from the host's figures.
  const std::string title =
      "krostream-view — " + options_.session + " (" + host_.Sample().sessionType + ")";
  // Starts at the host window's pixel size; the window is resizable, and Handle passes its size
  // changes on to the host.
  window_.reset(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                 host_.Window().GetPixelWidth(), host_.Window().GetPixelHeight(),
                                 SDL_WINDOW_RESIZABLE));
  // A renderer is tried only when the window was made; either failing ends here with SDL's
  // message.
  if (window_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
  if (!renderer_) {
    std::fprintf(stderr, "krostream-view: cannot open a window: %s\n", SDL_GetError());
    return false;
  }
  // A font that fails to load leaves the overlay without text but does not stop the window.
  overlay_.emplace(renderer_.get(), kFontPath);
  if (!overlay_->FontError().empty()) {
    std::fprintf(stderr, "krostream-view: the overlay has no text: %s\n",
                 overlay_->FontError().c_str());
  }
  return true;
}

// Every event type handled here marks the screen dirty; other types return early and leave it as
// it was.
void WindowApp::Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      quit_ = true;
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        host_.Resize(event.window.data1, event.window.data2);
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const SDL_Keycode key = event.key.keysym.sym;
      // Left shift is bit 1 and right shift bit 2, so releasing one shift while the other is held
      // keeps panning active.
      const unsigned shiftBit = key == SDLK_LSHIFT ? 1 : key == SDLK_RSHIFT ? 2 : 0;
      // A key release only clears shift bits; any other key acts once on its press, and repeats
      // from holding it are ignored.
      if (event.type == SDL_KEYUP) {
        shiftKeys_ &= ~shiftBit;
      } else if (shiftBit) {
        shiftKeys_ |= shiftBit;
      } else if (!event.key.repeat) {
        Key(key);
      }
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
      Press(event.button);
      break;
    case SDL_MOUSEBUTTONUP:
      Release(event.button);
      break;
    case SDL_MOUSEMOTION:
      Motion(event.motion);
      break;
    case SDL_MOUSEWHEEL: {
      // Away from the user comes closer.
      const float steps =
          event.wheel.preciseY * (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1);
      if (steps != 0) host_.Zoom(std::pow(kZoomPerWheelStep, steps));
      break;
    }
    default:
      return;
  }
  dirty_ = true;
}

// Left and middle reach the host as its selection and middle buttons; the right button never
// reaches the host and only starts navigation in Motion.
void WindowApp::Press(const SDL_MouseButtonEvent& button) {
  pointer_ = {button.x, button.y};
  switch (button.button) {
    case SDL_BUTTON_LEFT:
      // Remembered so Motion can tell a click from a rubber band.
      leftPressedAt_ = pointer_;
      banding_ = false;
      host_.Press(StreamingHost::kSelectionButton, button.x, button.y);
      break;
    case SDL_BUTTON_MIDDLE:
      host_.Press(StreamingHost::kMiddleButton, button.x, button.y);
      break;
    case SDL_BUTTON_RIGHT:
      rightHeld_ = true;
      break;
  }
}

void WindowApp::Release(const SDL_MouseButtonEvent& button) {
  pointer_ = {button.x, button.y};
  switch (button.button) {
    case SDL_BUTTON_LEFT:
      // The host sees the release before the band state is cleared.
      host_.Release(StreamingHost::kSelectionButton, button.x, button.y);
      leftPressedAt_.reset();
      banding_ = false;
      break;
    case SDL_BUTTON_MIDDLE:
      host_.Release(StreamingHost::kMiddleButton, button.x, button.y);
      break;
    case SDL_BUTTON_RIGHT:
      rightHeld_ = false;
      break;
  }
}

// While the right button is held, motion moves the camera by its relative movement and is not
// passed on as pointer motion; otherwise every motion goes to the host.
void WindowApp::Motion(const SDL_MouseMotionEvent& motion) {
  pointer_ = {motion.x, motion.y};
  if (rightHeld_) {
    // Navigation is the host's own: the viewer sees only the camera it produces.
    if (shiftKeys_) {
      // Either shift key pans by the raw pixel delta.
      host_.Pan(motion.xrel, motion.yrel);
    } else {
      host_.Orbit(motion.xrel * kOrbitDegreesPerPixel, motion.yrel * kOrbitDegreesPerPixel);
    }
    return;
  }
  host_.Move(static_cast<float>(motion.x), static_cast<float>(motion.y));
  // A move of 3 pixels or more on either axis from the press starts a rubber band: pressed at
  // (100,100), a move to (102,103) starts one. It stays on until release, even if the pointer
  // comes back.
  if (leftPressedAt_ && (std::abs(motion.x - leftPressedAt_->x) >= kBandThreshold ||
                         std::abs(motion.y - leftPressedAt_->y) >= kBandThreshold)) {
    banding_ = true;
  }
}

// Keys not listed do nothing.
void WindowApp::Key(SDL_Keycode key) {
  switch (key) {
    case SDLK_h: {
      // Counted before the call, so the status reports how many were selected when H was pressed.
      const std::size_t selected = host_.Selection().size();
      const HRESULT hidden = host_.HideSelection();
      // S_FALSE is a success code, so it is tested before FAILED.
      if (hidden == S_FALSE) {
        SetStatus("nothing selected to hide");
      } else if (FAILED(hidden)) {
        std::fprintf(stderr, "krostream-view: hiding failed (0x%08X)\n",
                     static_cast<unsigned>(hidden));
        SetStatus("hiding failed");
      } else {
        SetStatus("hidden: " + std::to_string(selected) + " selected");
      }
      break;
    }
    case SDLK_s: {
      const HRESULT shown = host_.ShowAll();
      if (FAILED(shown)) {
        std::fprintf(stderr, "krostream-view: showing all failed (0x%08X)\n",
                     static_cast<unsigned>(shown));
        SetStatus("showing all failed");
      } else {
        // ShowAll gives S_FALSE when nothing was hidden.
        SetStatus(shown == S_FALSE ? "nothing hidden" : "all shown");
      }
      break;
    }
    case SDLK_f:
      host_.Reframe();
      SetStatus("reframed");
      break;
    case SDLK_p:
      SaveScreenshot(NextScreenshotPath());
      break;
    case SDLK_q:
    case SDLK_ESCAPE:
      quit_ = true;
      break;
  }
}

// Makes the folder, waits up to 10 s for every requested picture, then saves; a timeout still
// saves and only warns that the image may be older. Success prints the path on stdout and flushes
// it.
void WindowApp::SaveScreenshot(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ignored;  // a folder that cannot be made fails the save, which says so
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  if (FAILED(host_.WaitForPictures(kScreenshotWaitMs))) {
    std::fprintf(stderr, "krostream-view: pictures still pending after %u ms; %s may be older\n",
                 kScreenshotWaitMs, path.c_str());
  }
  const HRESULT saved = host_.Screenshot(path);
  if (FAILED(saved)) {
    std::fprintf(stderr, "krostream-view: cannot save %s (0x%08X)\n", path.c_str(),
                 static_cast<unsigned>(saved));
    SetStatus("cannot save " + path);
    return;
  }
  std::printf("screenshot %s\n", path.c_str());
  std::fflush(stdout);
  SetStatus("saved " + path);
}

// Picks the first krostream-view-NNN.png not yet in outDir, counting from 001; numbers past 999
// get four digits.
std::string WindowApp::NextScreenshotPath() const {
  for (int number = 1;; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "/krostream-view-%03d.png", number);
    const std::string path = options_.outDir + name;
    if (!std::filesystem::exists(path)) return path;
  }
}

// The status stays on the overlay for kStatusShown from now.
void WindowApp::SetStatus(std::string status) {
  status_ = std::move(status);
  statusAt_ = Clock::now();
  dirty_ = true;
}

// Reports each change of the watch's state once on stdout: serving again, newly lost, or, while
// still lost, the watch's description.
void WindowApp::WatchService() {
  // Presents first when an attempt is due, because the attempt made in Advance may wait for a
  // first picture.
  if (watch_.AttemptDue()) {
    // The attempt may wait for a first picture a while: the overlay says what goes on first.
    Present(host_.Sample());
  }
  const bool advanced = watch_.Advance();
  const ServiceWatch::State state = watch_.GetState();
  // Errors of calls mark the service lost as well as the watch's own look.
  if (!advanced && state == reportedState_) return;
  dirty_ = true;
  const std::string& url = host_.ServiceUrl();
  if (state == ServiceWatch::State::Serving) {
    std::printf("service back: reconnected to %s at attempt %u\n", url.c_str(),
                watch_.Attempts());
    SetStatus("reconnected");
  } else if (reportedState_ == ServiceWatch::State::Serving) {
    std::printf("service lost: %s; reconnecting\n", url.c_str());
  } else {
    std::printf("%s\n", watch_.Describe().c_str());
  }
  std::fflush(stdout);
  reportedState_ = state;
}

// Uploads the host's framebuffer only when the draw count changed, then redraws everything: a
// black clear, the picture, and the overlay with figures, selection, watch state, a recent status
// and the band.
void WindowApp::Present(const StreamingHost::Figures& figures) {
  SDL_Renderer* renderer = renderer_.get();
  if (drawCounter_->draws != uploadedDraws_) {
    uploadedDraws_ = drawCounter_->draws;
    const KROGraphicWindow& window = host_.Window();
    const int width = window.GetPixelWidth(), height = window.GetPixelHeight();
    const std::vector<std::uint8_t>& pixels = window.GetFramebuffer();
    // Only a framebuffer of exactly 4 bytes per pixel is uploaded; any other size leaves the
    // previous texture on screen. A 1280x720 window needs 3,686,400 bytes.
    if (width > 0 && height > 0 &&
        pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
      // The texture is made again only when the size changed.
      if (!picture_ || width != pictureWidth_ || height != pictureHeight_) {
        picture_.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32,
                                         SDL_TEXTUREACCESS_STREAMING, width, height));
        pictureWidth_ = width;
        pictureHeight_ = height;
      }
      if (!picture_ || SDL_UpdateTexture(picture_.get(), nullptr, pixels.data(), width * 4) != 0) {
        std::fprintf(stderr, "krostream-view: the picture cannot be shown: %s\n", SDL_GetError());
      }
    }
  }
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  // Null rectangles stretch the picture over the whole output, so a picture not yet matching a
  // resized window is scaled to it.
  if (picture_) SDL_RenderCopy(renderer, picture_.get(), nullptr, nullptr);

  std::optional<SDL_Rect> band;
  // The band covers press and pointer inclusively: pressed at (10,20) with the pointer at (4,30)
  // gives x 4, y 20, 7 wide and 11 high.
  if (banding_ && leftPressedAt_) {
    band = SDL_Rect{
        std::min(leftPressedAt_->x, pointer_.x), std::min(leftPressedAt_->y, pointer_.y),
        std::abs(pointer_.x - leftPressedAt_->x) + 1, std::abs(pointer_.y - leftPressedAt_->y) + 1};
  }
  const auto now = Clock::now();
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer, &width, &height);
  // A status older than 4 seconds is passed as empty.
  overlay_->Draw({figures, host_.Selection(), watch_.Describe(),
                  now - statusAt_ < kStatusShown ? status_ : std::string(), band},
                 width, height);
  SDL_RenderPresent(renderer);
  // Presenting restarts the 250 ms refresh timer.
  presentedAt_ = now;
  dirty_ = false;
}

}  // namespace

// The app lives only for this call; host and options must outlive it.
int RunWindow(StreamingHost& host, const WindowOptions& options) {
  WindowApp app(host, options);
  return app.Run();
}
