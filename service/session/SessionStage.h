#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "VOZ/Parameters.h"
#include "Vorn/CallRequest.h"
#include "render/GlContext.h"
#include "render/LabelPainter.h"
#include "render/Renderer.h"
#include "scene/Scene.h"
#include "session/AnimationFrames.h"
#include "session/AnimationPlayer.h"
#include "session/CallLedger.h"
#include "session/FrameEncoder.h"
#include "session/RenderSession.h"
#include "session/RequestReader.h"
#include "session/TimingWindow.h"

namespace Service {

// What one call did: an answer (its "callId" is added), or an error status and message.
struct Outcome {
  VOZ::Parameters answer;
  std::string status;
  std::string message;
  bool changesPicture = false;
};

// The render thread's side of a session: the scene as this session shows it, the GL objects, the
// calls waiting for it and the frame on its way out. Everything but Post, GetStatus, GetTimings,
// RequestKeyFrame and the frame-sent signal runs on the render thread.
class SessionStage : public std::enable_shared_from_this<SessionStage> {
 public:
  using Apply = Outcome (SessionStage::*)(RequestReader& request);
  using Publisher = std::function<void(const VOZ::Parameters& frame, std::function<void()> onSent)>;
  // Takes a WebRTC session's pictures, which its frames do not carry.
  using VideoSender = std::function<void(const Vorn::Binary& accessUnit)>;
  using Log = std::function<void(const std::string& line)>;

  // log takes what the session has to say (the viewers' streaming statistics).
  SessionStage(std::shared_ptr<const Scene> scene, SessionSettings settings, Log log = {});
  ~SessionStage();

  // Any thread: numbers the call and queues it for the render thread.
  void Post(Vorn::CallRequest request, Apply apply);
  CallLedger::Status GetStatus() const { return ledger_.GetStatus(); }
  FrameTimings GetTimings() const;
  // Any thread: the next picture is a key frame, of the current state even if nothing changes;
  // without a picture yet, the first one.
  void RequestKeyFrame();

  // The render thread's life: sets up OpenGL ES, then works until stop.
  void Run(std::stop_token stop, Publisher publish, VideoSender sendVideo = {});

  Outcome SetCamera(RequestReader& request);
  Outcome Reframe(RequestReader& request);
  Outcome UpdateViewer(RequestReader& request);
  Outcome Pick(RequestReader& request);
  Outcome PickPrehighlight(RequestReader& request);
  Outcome SetPrehighlightParams(RequestReader& request);
  Outcome PickTrap(RequestReader& request);
  Outcome Highlight(RequestReader& request);
  Outcome EmptyHighlight(RequestReader& request);
  Outcome HideShow(RequestReader& request);
  Outcome UpdateProbingEnvelopes(RequestReader& request);
  Outcome SendWebRTCSessionStatus(RequestReader& request);
  Outcome SendQoS(RequestReader& request);
  // SessionStageCapture.cpp
  Outcome GetImage(RequestReader& request);
  // SessionStageAnimation.cpp
  Outcome GetFrames(RequestReader& request);
  Outcome PlayAnimation(RequestReader& request);
  Outcome PauseResumeAnimation(RequestReader& request);
  Outcome StopAnimation(RequestReader& request);
  Outcome SetActiveFrame(RequestReader& request);

 private:
  struct Call {
    Vorn::CallRequest request;
    std::uint64_t callId = 0;
    Apply apply = nullptr;
  };
  // What the hit of a pick found.
  struct Hit {
    int node = -1;  // -1: nothing
    Vec3 point;
    float depth = 1;
  };

  bool SetUp(std::string& error);
  void Execute(Call& call);
  // The size pictures are rendered at, from the view's.
  void UpdateRenderSize();
  // Draws unless the targets already hold the current state; false without a camera.
  bool EnsureDrawn();
  void PublishFrame(const Publisher& publish, const VideoSender& sendVideo, bool still,
                    bool keyFrame);
  // What a frame carries besides its picture: the call and camera it shows, its number and the
  // time since the one before, whether a decoder must start afresh, its animation frame.
  void WriteFrameKeys(VOZ::Parameters& frame);
  bool FrameWanted(std::chrono::steady_clock::time_point now, bool keyFrame) const;
  // When the render thread must wake by itself (a still owed, an animation step); nothing when
  // only a call or a sent frame can bring work.
  std::optional<std::chrono::steady_clock::time_point> NextTimer() const;
  // Takes the animation's step if it is due and the frame of the one before has left.
  void StepAnimation(std::chrono::steady_clock::time_point now);
  // The draw state and camera of the player's current frame.
  void ShowAnimationFrame();
  // A picture size that calls may ask for; refuses the request otherwise.
  static bool CheckPictureSize(RequestReader& request, std::uint32_t width, std::uint32_t height);
  // The shown objects where they are drawn: what a picture must enclose.
  Box VisibleBounds() const;
  // The pixel of the picture under a view position (pixels from the view's top-left).
  std::optional<std::pair<int, int>> PixelAt(std::uint32_t x, std::uint32_t y) const;
  Hit HitAt(std::uint32_t x, std::uint32_t y);
  // Node flags over subtrees, into the draw state.
  void RebuildDrawState();
  // Resolves every path or none: the error names the first that does not resolve.
  bool ResolvePaths(const std::vector<RepPath>& paths, std::vector<int>& nodes,
                    std::string& error) const;
  RepPath PathOf(int node, int triangle = -1) const;
  Outcome Refused(const char* status, std::string message) const;

  const std::shared_ptr<const Scene> scene_;
  const SessionSettings settings_;
  const Log log_;
  const AnimationFrames animations_;
  CallLedger ledger_;

  // Shared with the threads that post calls and signal sent frames.
  mutable std::mutex mailboxMutex_;
  std::condition_variable_any wake_;
  std::deque<Call> mailbox_;
  bool frameInFlight_ = false;
  bool keyFrameWanted_ = false;

  // Render thread only, from here on.
  std::unique_ptr<GlContext> context_;
  std::unique_ptr<Renderer> renderer_;  // lives on the render thread, with its context
  LabelPainter labels_;
  FrameEncoder encoder_;
  std::string setUpError_;
  std::string drawError_;  // why the targets could not take the last size asked for
  bool ready_ = false;

  std::optional<ViewCamera> camera_;
  int viewWidth_ = 0, viewHeight_ = 0;
  int renderWidth_ = 0, renderHeight_ = 0;
  Projection projection_;
  std::vector<std::uint8_t> hidden_;  // explicit per-node flags
  std::set<int> highlighted_;
  int prehighlighted_ = -1;
  bool prehighlightOn_ = true;
  int prehighlightObjectType_ = 0;
  std::vector<std::string> texts_;
  DrawState drawState_;
  AnimationPlayer player_;
  std::optional<ViewCamera> orbitStart_;  // the camera a turntable turns, from its first frame
  bool cameraForced_ = false;             // the camera is an animation's, which frames carry

  std::uint64_t appliedCallId_ = 0;
  std::uint64_t stateVersion_ = 1;  // raised by every change of the picture
  std::uint64_t drawnVersion_ = 0;
  std::uint64_t publishedVersion_ = 0;
  std::chrono::steady_clock::time_point lastMotion_{};
  bool stillOwed_ = false;             // a frame of motion quality was the last one sent
  std::uint64_t cameraTimestamp_ = 0;  // the client's time stamp of the camera shown
  std::uint64_t frameNumber_ = 0;      // frames sent
  std::chrono::steady_clock::time_point lastSentAt_{};

  mutable std::mutex timingsMutex_;
  TimingWindow renderTimes_, readBackTimes_, encodeTimes_;
  std::uint64_t frames_ = 0;
};

}  // namespace Service
