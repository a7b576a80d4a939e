// The session's animations: named frames of the model (AnimationFrames) that an AnimationPlayer
// steps through on the render thread's own clock.
#include <chrono>
#include <memory>
#include <string>

#include "Vis/UID.h"
#include "session/SessionStage.h"

namespace Service {

namespace {

// timeBetweenFrames, in seconds.
constexpr float kLongestStep = 3600;

}  // namespace

// Steps only when the last state was published (publishedVersion_ equals stateVersion_), so the
// player never moves past a frame no one has seen. If Step returns false, nothing is shown and the
// version stays the same. Otherwise the increment marks the new frame for publishing.
void SessionStage::StepAnimation(std::chrono::steady_clock::time_point now) {
  if (publishedVersion_ != stateVersion_ || !player_.Step(now)) return;
  ShowAnimationFrame();
  ++stateVersion_;
}

// Frame 0 means no animation: Offsets(0) is still applied, the orbit start is forgotten and the
// camera stops being forced. For any other frame, the camera at the first shown frame is kept in
// orbitStart_. Each later frame's camera is derived from that same start, not from the previous
// frame's, until a return to frame 0.
void SessionStage::ShowAnimationFrame() {
  const std::uint64_t frame = player_.Current();
  drawState_.offsets = animations_.Offsets(frame);
  if (frame == 0) {
    orbitStart_.reset();
    cameraForced_ = false;
    return;
  }
  if (!orbitStart_) orbitStart_ = camera_;
  const std::optional<ViewCamera> forced =
      orbitStart_ ? animations_.Camera(frame, *orbitStart_) : std::nullopt;
  cameraForced_ = forced.has_value();
  if (forced) camera_ = forced;
}

Outcome SessionStage::GetFrames(RequestReader&) {
  std::vector<std::unique_ptr<VOZ::Parameters>> ids;
  // Each id goes out as its decimal string under "id", in the order Ids gives them; with no frames
  // the array is simply empty.
  for (const std::uint64_t id : animations_.Ids()) {
    auto record = std::make_unique<VOZ::Parameters>();
    record->WriteString("id", std::to_string(id));
    ids.push_back(std::move(record));
  }
  Outcome outcome;
  outcome.answer.WriteObjectArrayPrivate("frameIds", "VisStreamingUID", std::move(ids));
  return outcome;
}

Outcome SessionStage::PlayAnimation(RequestReader& request) {
  const std::vector<std::string> ids = request.FrameIds("frameIds");
  const std::string loopName = request.String("loop");
  const float seconds = request.Float("timeBetweenFrames");
  // A read error ends the call before any frame id is looked up.
  if (request.Failed()) return {};
  std::vector<std::uint64_t> frames;
  for (const std::string& id : ids) {
    const std::uint64_t frame = Vis::UID(id).ToInt();
    if (!animations_.Has(frame)) {
      request.Refuse("no animation frame \"" + id + "\" (getFrames lists them)");
      return {};
    }
    frames.push_back(frame);
  }
  const std::optional<AnimationPlayer::Loop> loop = AnimationPlayer::LoopNamed(loopName);
  // Each of the three checks runs even when an earlier one has already refused, and the single
  // Failed test below ends the call.
  if (frames.empty()) request.Refuse("\"frameIds\" is empty");
  if (!loop)
    request.Refuse("\"loop\" is \"" + loopName + "\", not \"No\", \"Loop\" or \"PingPong\"");
  // Written negated so that NaN, for which every comparison is false, is refused too: 0 and 3600.5
  // are refused, 3600 is accepted.
  if (!(seconds > 0 && seconds <= kLongestStep)) {
    request.Refuse("\"timeBetweenFrames\" must be seconds in (0, " +
                   std::to_string(static_cast<int>(kLongestStep)) + "]");
  }
  if (request.Failed()) return {};
  if (!camera_) {
    return Refused(ServiceStatus::kNoCamera, "playAnimation: no camera was set before the play");
  }
  // For example, 0.25 s becomes a steady_clock duration of 250 ms; the cast truncates to the
  // clock's tick.
  const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds));
  player_.Play(std::move(frames), *loop, interval, std::chrono::steady_clock::now());
  // Shows the first frame right away instead of waiting for the next StepAnimation.
  ShowAnimationFrame();
  Outcome outcome;
  outcome.changesPicture = true;
  return outcome;
}

Outcome SessionStage::PauseResumeAnimation(RequestReader& request) {
  const bool pause = request.Bool("pause");
  if (request.Failed()) return {};
  if (pause) {
    player_.Pause();
  } else {
    player_.Resume(std::chrono::steady_clock::now());
  }
  // Pausing or resuming changes no picture by itself, so the default outcome is returned.
  return {};
}

// Viewers stop whatever may play as they leave: stopping nothing is no error.
Outcome SessionStage::StopAnimation(RequestReader&) {
  Outcome outcome;
  // Read before Stop: the picture changes only if a frame other than 0 was showing.
  outcome.changesPicture = player_.Current() != 0;
  player_.Stop();
  ShowAnimationFrame();
  return outcome;
}

Outcome SessionStage::SetActiveFrame(RequestReader& request) {
  const std::uint64_t frame = request.Uint64("id");
  if (request.Failed()) return {};
  // 0 is accepted without a lookup and means going back to no animation.
  if (frame != 0 && !animations_.Has(frame)) {
    request.Refuse("no animation frame " + std::to_string(frame) + " (getFrames lists them)");
    return {};
  }
  if (!camera_) {
    return Refused(ServiceStatus::kNoCamera, "setActiveFrame: no camera was set before");
  }
  Outcome outcome;
  // Compared before the change, so asking for the frame already shown reports no new picture.
  outcome.changesPicture = frame != player_.Current();
  if (frame == 0) {
    player_.Stop();
  } else {
    player_.Show(frame);
  }
  ShowAnimationFrame();
  return outcome;
}

}  // namespace Service
