/*
 * Runs one streaming session's render thread. Calls posted from any thread wait in a mailbox under
 * mailboxMutex_, and Run takes them all at once, applies each through its member-function pointer
 * in posting order, then steps the animation and publishes a frame when the state version moved, a
 * key frame is wanted or a full-quality still is owed. Every handler reads its parameters through
 * a RequestReader and returns an Outcome, which Execute turns into either an answer carrying the
 * callId or an error record, raising stateVersion_ when the picture changes. EnsureDrawn renders
 * only when drawnVersion_ lags stateVersion_. Picks and area selections read node ids from those
 * drawn targets. PublishFrame encodes and hands on one frame at a time: frameInFlight_ stays set
 * until the publisher's onSent callback clears it and wakes the thread.
 */
#include "session/SessionStage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "Vorn/ErrorRecord.h"
#include "session/AnswerRecords.h"
#include "session/AreaSelection.h"
#include "session/QosSummary.h"

namespace Service {

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time as fractional milliseconds on the steady clock, the unit the timing windows take.
double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A background gradient: three float channels for the top of the picture and three for the bottom,
// copied into the draw state by UpdateViewer.
struct Ambiance {
  std::array<float, 3> top, bottom;
};

// The ambiances this service draws, by the name of the host environment that asks for them.
const std::map<std::string, Ambiance>& Ambiances() {
  // A function-local static, built once on first use; the language makes that first construction
  // thread-safe.
  static const std::map<std::string, Ambiance> kAmbiances = {
      {"DefaultAmbiance", {{0.32f, 0.36f, 0.42f}, {0.12f, 0.13f, 0.15f}}},
      {"Studio", {{0.86f, 0.87f, 0.89f}, {0.60f, 0.62f, 0.66f}}},
      {"Night", {{0.05f, 0.07f, 0.16f}, {0.0f, 0.0f, 0.03f}}},
      {"White", {{1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}}},
  };
  return kAmbiances;
}

// Joins the names with ", " in the map's key order, so the refusal lists "DefaultAmbiance, Night,
// Studio, White".
std::string AmbianceNames() {
  std::string names;
  for (const auto& [name, ambiance] : Ambiances()) names += (names.empty() ? "" : ", ") + name;
  return names;
}

// Bounds on what UpdateProbingEnvelopes accepts: the number of texts and the bytes in each one.
constexpr size_t kMaxLabels = 64;
constexpr size_t kMaxLabelBytes = 1024;
// Each point of a lasso is tested against every projected triangle near it.
constexpr size_t kMaxSelectionPoints = 4096;
// An answer must stay well within a message: sub-element rules over a big model select millions.
constexpr size_t kMaxSelectedElements = 200000;

}  // namespace

// The initializers run in the order the members are declared, so animations_ sees scene_ already
// set. encoder_ reads the settings_ member because the settings parameter has already been moved
// from.
SessionStage::SessionStage(std::shared_ptr<const Scene> scene, SessionSettings settings, Log log)
    : scene_(std::move(scene)),
      settings_(std::move(settings)),
      log_(std::move(log)),
      animations_(*scene_),
      encoder_(settings_.format) {
  // One flag per node, all shown at first; RebuildDrawState needs hidden_ to have this size.
  hidden_.assign(scene_->GetNodes().size(), 0);
  RebuildDrawState();
}

SessionStage::~SessionStage() = default;

// The ledger hands out call ids, and they are taken under the lock so that ids grow in mailbox
// order; the render thread is woken after the lock is released.
void SessionStage::Post(Vorn::CallRequest request, Apply apply) {
  {
    std::lock_guard lock(mailboxMutex_);
    // Numbered under the mailbox's lock, so that numbers follow the mailbox's order.
    mailbox_.push_back({std::move(request), ledger_.Number(), apply});
  }
  wake_.notify_one();
}

// The flag is only consumed by Run once a camera exists and no frame is in flight, so an early
// request stays pending until the first frame.
void SessionStage::RequestKeyFrame() {
  {
    std::lock_guard lock(mailboxMutex_);
    keyFrameWanted_ = true;
  }
  wake_.notify_one();
}

// Copies the counters and medians under timingsMutex_, so any thread may ask while the render
// thread adds samples.
FrameTimings SessionStage::GetTimings() const {
  std::lock_guard lock(timingsMutex_);
  return {frames_, renderTimes_.Median(), readBackTimes_.Median(), encodeTimes_.Median()};
}

// The context must be current on this thread before the Renderer is made; on any failure, error
// holds the reason and false is returned.
bool SessionStage::SetUp(std::string& error) {
  context_ = GlContext::Create(error);
  if (!context_) return false;
  if (!context_->MakeCurrent()) {
    error = "cannot make the OpenGL ES context current";
    return false;
  }
  renderer_ = std::make_unique<Renderer>();
  // Thanks to &&, the label painter is only initialized after the renderer succeeded.
  return renderer_->Initialize(*scene_, error) &&
         labels_.Initialize(LabelPainter::kDefaultFont, 16, error);
}

// Each pass waits for work, executes every queued call, and then at most steps the animation and
// publishes one frame.
void SessionStage::Run(std::stop_token stop, Publisher publish, VideoSender sendVideo) {
  // A failed set-up does not end the loop: the calls still arrive, and Execute refuses each one
  // with setUpError_.
  ready_ = SetUp(setUpError_);
  std::deque<Call> calls;
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(mailboxMutex_);
      // Queued calls count as work even while a frame is in flight; timers and frames do not,
      // since they wait for that frame to leave.
      auto ready = [&] {
        if (!mailbox_.empty()) return true;
        if (frameInFlight_) return false;
        const auto timer = NextTimer();
        return FrameWanted(Clock::now(), keyFrameWanted_) || (timer && Clock::now() >= *timer);
      };
      while (!stop.stop_requested() && !ready()) {
        // The frame in flight leaving may start a timer (a still, an animation step): wake for
        // that too, and wait again with the timer.
        const bool inFlight = frameInFlight_;
        const auto woken = [&] { return ready() || frameInFlight_ != inFlight; };
        // No timer is armed while a frame is in flight: its sent signal changes frameInFlight_,
        // which ends the wait, and the loop then looks at timers again.
        const auto timer = inFlight ? std::nullopt : NextTimer();
        if (timer) {
          wake_.wait_until(lock, stop, *timer, woken);
        } else {
          wake_.wait(lock, stop, woken);
        }
      }
      if (stop.stop_requested()) break;
      // Swapping takes every queued call at once (calls is empty here), so they execute outside
      // the lock while new posts fill the fresh mailbox.
      calls.swap(mailbox_);
    }
    for (Call& call : calls) Execute(call);
    calls.clear();
    bool inFlight = false;
    bool keyFrame = false;
    {
      std::lock_guard lock(mailboxMutex_);
      // frameInFlight_ is read again because the last call's frame may have been sent, or not,
      // while the calls ran.
      inFlight = frameInFlight_;
      // Taken only when a frame goes now: otherwise the request waits for the next one.
      if (!inFlight && camera_) keyFrame = std::exchange(keyFrameWanted_, false);
    }
    if (ready_ && !inFlight) StepAnimation(Clock::now());
    if (ready_ && !inFlight && FrameWanted(Clock::now(), keyFrame)) {
      // still is true when no call changed the state since the last frame, so the frame is only a
      // still owed or a key frame.
      PublishFrame(publish, sendVideo, stateVersion_ == publishedVersion_, keyFrame);
    }
  }
  // GL objects go while their context is current on this thread.
  renderer_.reset();
  // The renderer goes first, while the context it was made in still exists and is current.
  context_.reset();
}

// Example: with a still owed, lastMotion_ at t and stillDelay 200 ms, and an animation step due at
// t+100 ms, the timer is t+100 ms; while the last change is still unpublished, only the still
// counts.
std::optional<Clock::time_point> SessionStage::NextTimer() const {
  // A step waits for the frame of the one before, which is work of its own while owed.
  std::optional<Clock::time_point> timer =
      publishedVersion_ == stateVersion_ ? player_.NextStepAt() : std::nullopt;
  if (stillOwed_) {
    const auto stillAt = lastMotion_ + settings_.stillDelay;
    timer = timer ? std::min(*timer, stillAt) : stillAt;
  }
  return timer;
}

// Without a camera, no frame is ever wanted, not even a key frame.
bool SessionStage::FrameWanted(Clock::time_point now, bool keyFrame) const {
  if (!camera_) return false;
  if (keyFrame || stateVersion_ != publishedVersion_) return true;
  // A still is owed only after the camera has rested for stillDelay since its last move.
  return stillOwed_ && now >= lastMotion_ + settings_.stillDelay;
}

// Executes one call on the render thread and answers its responder exactly once, either with a
// success or with an error.
void SessionStage::Execute(Call& call) {
  RequestReader reader(call.request.function, call.request.parameters);
  Outcome outcome;
  // Without a working set-up, every call is refused and no handler runs.
  if (!ready_) {
    outcome = Refused(ServiceStatus::kRenderFailed, "the session cannot render: " + setUpError_);
  } else {
    outcome = (this->*call.apply)(reader);
    // A handler that leaves the reader failed and returns an empty Outcome is answered here with
    // kInvalidArgument and the reader's message.
    if (reader.Failed() && outcome.status.empty()) {
      outcome = Refused(ServiceStatus::kInvalidArgument, reader.Error());
    }
  }
  // Failed calls advance appliedCallId_ too, so the next frame's latestResolvedCallId covers them.
  appliedCallId_ = call.callId;
  const bool failed = !outcome.status.empty();
  const bool changes = !failed && outcome.changesPicture;
  // Only a successful call that changes the picture bumps the version, and so makes a new frame
  // wanted.
  if (changes) ++stateVersion_;
  // Counted before answering, as frames are before they leave: whoever has the answer and asks
  // for the status finds the call in it.
  ledger_.Applied(call.callId, changes);
  if (failed) {
    call.request.responder.Fail(Vorn::MakeErrorRecord(outcome.status, outcome.message));
  } else {
    // Every successful answer carries the number Post gave the call.
    outcome.answer.WriteUint64("callId", call.callId);
    call.request.responder.Succeed(outcome.answer);
  }
}

Outcome SessionStage::Refused(const char* status, std::string message) const {
  Outcome outcome;
  outcome.status = status;
  outcome.message = std::move(message);
  return outcome;
}

// Example: a 1001 x 600 view at renderScale 0.5 gives lround(500.5) = 501 by 300; for H.264 the
// odd width grows to 502. ViewSized always renders at scale 1, and each side is at least 1 pixel.
void SessionStage::UpdateRenderSize() {
  const double scale = settings_.format == StreamFormat::ViewSized
                           ? 1.0
                           : std::clamp(settings_.renderScale, 0.1, 1.0);
  renderWidth_ = std::max(1, static_cast<int>(std::lround(viewWidth_ * scale)));
  renderHeight_ = std::max(1, static_cast<int>(std::lround(viewHeight_ * scale)));
  if (IsH264(settings_.format)) {
    // 4:2:0 video wants even sides; the picture is stretched over the view like a scaled one.
    renderWidth_ += renderWidth_ % 2;
    renderHeight_ += renderHeight_ % 2;
  }
}

// Draws only when the state has changed since the last draw. A failed resize returns false with
// drawError_ set and leaves drawnVersion_ behind, so the next call tries again.
bool SessionStage::EnsureDrawn() {
  if (!camera_) return false;
  if (drawnVersion_ == stateVersion_) return true;
  const auto start = Clock::now();
  if (renderer_->GetWidth() != renderWidth_ || renderer_->GetHeight() != renderHeight_) {
    if (!renderer_->Resize(renderWidth_, renderHeight_, drawError_)) return false;
  }
  // The projection is kept in projection_, where picks, area selections and Unproject use the one
  // that made the drawn targets.
  projection_ = ComputeProjection(*camera_, renderWidth_, renderHeight_, VisibleBounds());
  renderer_->Draw(projection_, drawState_);
  // Finish completes the GL work before the time is taken, so renderTimes_ measures the whole
  // draw.
  renderer_->Finish();
  drawnVersion_ = stateVersion_;
  // The lock is held to the end of the function, only while the sample is added.
  std::lock_guard lock(timingsMutex_);
  renderTimes_.Add(MillisecondsSince(start));
  return true;
}

void SessionStage::PublishFrame(const Publisher& publish, const VideoSender& sendVideo, bool still,
                                bool keyFrame) {
  // A change that comes while the camera rests (a highlight, say) goes out at full quality at once.
  const bool moving = Clock::now() < lastMotion_ + settings_.stillDelay;
  const int quality = still || !moving ? settings_.stillQuality : settings_.motionQuality;
  Vorn::Binary picture;
  std::string error;
  double readBack = 0;
  // An immediately invoked lambda that returns when encoding started. It either re-encodes the
  // last picture at a new quality without drawing, or draws, reads back, paints the labels and
  // encodes.
  const auto encodeStart = [&] {
    // An H.264 picture encoded again is a key frame.
    if (still && encoder_.CanReencode()) {
      const auto start = Clock::now();
      picture = encoder_.Reencode(quality, error);
      return start;
    }
    // With nothing drawn, picture stays empty and the give-up branch below handles it.
    if (!EnsureDrawn()) return Clock::now();
    const auto readStart = Clock::now();
    // The labels are painted into the read-back pixels, over the rendered scene, before encoding.
    unsigned char* pixels = encoder_.PixelsFor(renderWidth_, renderHeight_);
    renderer_->ReadColor(pixels);
    labels_.Draw(pixels, renderWidth_, renderHeight_, texts_);
    readBack = MillisecondsSince(readStart);
    const auto start = Clock::now();
    picture = encoder_.Finish(quality, error, keyFrame);
    return start;
  }();
  const double encode = MillisecondsSince(encodeStart);
  // An empty picture means the re-encode, the draw or the encode failed.
  if (picture.GetSize() == 0) {
    // This state cannot be shown (the targets or the encoder failed): give it up rather than try
    // again at once, forever, and owe the status no picture for it.
    std::fprintf(stderr, "krostream-service: no picture of %d x %d: %s\n", renderWidth_,
                 renderHeight_, (error.empty() ? drawError_ : error).c_str());
    // Marking the state published stops FrameWanted from asking for this state again until
    // something changes.
    publishedVersion_ = stateVersion_;
    stillOwed_ = false;
    ledger_.NothingToShow(appliedCallId_);
    return;
  }

  VOZ::Parameters frame;
  // In a WebRTC session the picture goes out on the video track; the frame still carries the keys.
  if (settings_.format == StreamFormat::WebRtc) {
    if (sendVideo) sendVideo(picture);
  } else {
    frame.WriteBuffer("colorImgBuffer", picture);
  }
  WriteFrameKeys(frame);
  {
    std::lock_guard lock(mailboxMutex_);
    // Set before publish, because onSent may run on another thread, or at once, and it is what
    // clears the flag.
    frameInFlight_ = true;
  }
  // Counted before it is handed on, for the same reason as answers are.
  ledger_.Published(appliedCallId_);
  // The weak pointer lets a callback that outlives the stage do nothing. This needs the stage to
  // be owned by a shared_ptr: otherwise lock() yields nothing and frameInFlight_ is never cleared.
  publish(frame, [stage = weak_from_this()] {
    const auto self = stage.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mailboxMutex_);
      self->frameInFlight_ = false;
    }
    self->wake_.notify_one();
  });
  publishedVersion_ = stateVersion_;
  // A still is owed only when the encoder can re-encode and this frame went below still quality;
  // NextTimer then wakes the thread at lastMotion_ + stillDelay.
  stillOwed_ = encoder_.CanReencode() && quality < settings_.stillQuality;
  std::lock_guard lock(timingsMutex_);
  ++frames_;
  // readBack stays 0 on the re-encode path, which draws nothing and reads nothing back.
  if (readBack > 0) readBackTimes_.Add(readBack);
  encodeTimes_.Add(encode);
}

void SessionStage::WriteFrameKeys(VOZ::Parameters& frame) {
  const auto sentAt = Clock::now();
  const auto sincePrevious =
      std::chrono::duration_cast<std::chrono::milliseconds>(sentAt - lastSentAt_).count();
  frame.WriteUint64("latestResolvedCallId", appliedCallId_);
  frame.WriteUint64("cameraTimestamp", cameraTimestamp_);
  // frameId counts frames sent, starting at 1; serverGradient is 0 for the first and otherwise the
  // milliseconds since the previous frame.
  frame.WriteUint64("frameId", ++frameNumber_);
  frame.WriteString("serverId", settings_.serverId);
  frame.WriteUint64("serverGradient",
                    frameNumber_ == 1 ? 0 : static_cast<std::uint64_t>(sincePrevious));
  lastSentAt_ = sentAt;
  // For H.264, needResize reports whether the encoder started a new stream, which a decoder must
  // begin afresh.
  if (IsH264(settings_.format)) frame.WriteBool("needResize", encoder_.StartedStream());
  if (player_.Current() != 0) {
    frame.WriteString("animationFrameId", std::to_string(player_.Current()));
  } else if (settings_.format == StreamFormat::WebRtc) {
    // The picture went on the video track: an empty id tells the viewer that this frame brings
    // none of its own, while its call and camera still count.
    frame.WriteString("animationFrameId", "");
  }
  // While an animation drives the camera, each frame carries that camera so the viewer can follow
  // it.
  if (cameraForced_) WriteCamera(frame, "forcedCamera", *camera_);
}

// Both sides must lie in 1 .. Renderer::kMaxSide; otherwise the request is refused, and Execute
// answers it with kInvalidArgument.
bool SessionStage::CheckPictureSize(RequestReader& request, std::uint32_t width,
                                    std::uint32_t height) {
  if (width >= 1 && height >= 1 && width <= Renderer::kMaxSide && height <= Renderer::kMaxSide) {
    return true;
  }
  request.Refuse("a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels is outside 1 x 1 .. " + std::to_string(Renderer::kMaxSide) + " x " +
                 std::to_string(Renderer::kMaxSide));
  return false;
}

Box SessionStage::VisibleBounds() const {
  return scene_->WorldBounds(0, hidden_, drawState_.offsets);
}

// Example: an 800-wide view rendered 400 wide maps x = 799 to (799.5 * 400 / 800) = 399. The min
// keeps the last column and row inside the picture, and the row is flipped because picture rows
// count from the bottom.
std::optional<std::pair<int, int>> SessionStage::PixelAt(std::uint32_t x, std::uint32_t y) const {
  if (!camera_ || x >= static_cast<std::uint32_t>(viewWidth_) ||
      y >= static_cast<std::uint32_t>(viewHeight_)) {
    return std::nullopt;
  }
  // Pixel centres map onto the rendered picture; its rows count from the bottom.
  const int px =
      std::min(renderWidth_ - 1, static_cast<int>((x + 0.5) * renderWidth_ / viewWidth_));
  const int fromTop =
      std::min(renderHeight_ - 1, static_cast<int>((y + 0.5) * renderHeight_ / viewHeight_));
  return std::pair{px, renderHeight_ - 1 - fromTop};
}

// The id target holds the node index plus one, so 0 is background; ids above the node count are
// treated as a miss, like background.
SessionStage::Hit SessionStage::HitAt(std::uint32_t x, std::uint32_t y) {
  Hit hit;
  const auto pixel = PixelAt(x, y);
  if (!pixel || !EnsureDrawn()) return hit;
  std::vector<std::uint32_t> nodes;
  std::vector<float> depths;
  renderer_->ReadIds(pixel->first, pixel->second, 1, 1, nodes, depths);
  if (nodes.empty() || nodes[0] == 0 || nodes[0] > scene_->GetNodes().size()) return hit;
  hit.node = static_cast<int>(nodes[0]) - 1;
  hit.depth = depths[0];
  // The pixel centre and its depth are unprojected with the projection the targets were drawn
  // with.
  hit.point = Unproject(projection_, pixel->first + 0.5, pixel->second + 0.5, depths[0]);
  return hit;
}

// Treats a subtree as the contiguous index range starting at its root: a root of 3 with
// SubtreeSize 4 flags nodes 3 to 6.
void SessionStage::RebuildDrawState() {
  const size_t count = scene_->GetNodes().size();
  auto spread = [&](const std::vector<int>& roots) {
    std::vector<std::uint8_t> flags(count, 0);
    for (const int root : roots) {
      const size_t end = root + scene_->SubtreeSize(root);
      for (size_t n = root; n < end; ++n) flags[n] = 1;
    }
    return flags;
  };
  // hidden_ is copied as it is, because HideShow already spreads it over subtrees.
  drawState_.hidden = hidden_;
  drawState_.highlighted = spread({highlighted_.begin(), highlighted_.end()});
  drawState_.prehighlighted =
      prehighlighted_ >= 0 ? spread({prehighlighted_}) : std::vector<std::uint8_t>(count, 0);
}

bool SessionStage::ResolvePaths(const std::vector<RepPath>& paths, std::vector<int>& nodes,
                                std::string& error) const {
  // nodes is cleared first, and after success it holds one index per path in the same order,
  // duplicates included.
  nodes.clear();
  for (const RepPath& path : paths) {
    const int node = scene_->Resolve(path.repIds);
    if (node < 0) {
      std::string joined;
      for (const std::string& id : path.repIds) joined += "/" + id;
      error = "no object has the rep path \"" + joined + "\"";
      return false;
    }
    nodes.push_back(node);
  }
  return true;
}

// A triangle of -1 gives a path without sub-element indices.
RepPath SessionStage::PathOf(int node, int triangle) const {
  RepPath path{scene_->PathOf(node), {}};
  if (triangle >= 0) path.subElementIndices.push_back(triangle);
  return path;
}

// All the fields are read before Failed is checked, so one reader error covers any missing field.
Outcome SessionStage::SetCamera(RequestReader& request) {
  const std::uint32_t width = request.Uint32("width");
  const std::uint32_t height = request.Uint32("height");
  const std::uint64_t timestamp = request.Uint64("timestamp");
  const ViewCamera camera = request.Camera("camera");
  if (request.Failed() || !CheckPictureSize(request, width, height)) return {};
  // A camera set by the client ends any forced animation camera, and lastMotion_ makes the
  // following frames motion quality until the camera rests.
  camera_ = camera;
  cameraForced_ = false;
  cameraTimestamp_ = timestamp;
  viewWidth_ = static_cast<int>(width);
  viewHeight_ = static_cast<int>(height);
  UpdateRenderSize();
  lastMotion_ = Clock::now();
  Outcome outcome;
  outcome.changesPicture = true;
  return outcome;
}

// Only answers a camera that fits the visible objects; the session camera stays unchanged and no
// frame is made. Without a view, the aspect is 1.
Outcome SessionStage::Reframe(RequestReader&) {
  const ViewCamera current = camera_.value_or(ViewCamera{});
  const double aspect = viewHeight_ > 0 ? static_cast<double>(viewWidth_) / viewHeight_ : 1.0;
  Outcome outcome;
  WriteCamera(outcome.answer, "camera", FitAll(current, VisibleBounds(), aspect));
  return outcome;
}

Outcome SessionStage::UpdateViewer(RequestReader& request) {
  const std::string ambiance = request.String("ambiance");
  const std::int32_t viewMode = request.Int32("viewmode");
  request.OptionalBool("showSpace");
  if (request.Failed()) return {};
  const auto found = Ambiances().find(ambiance);
  if (found == Ambiances().end()) {
    return Refused(ServiceStatus::kUnsupported, "streamingUpdateViewer: no ambiance \"" + ambiance +
                                                    "\" here (" + AmbianceNames() + ")");
  }
  // The range check guards the cast to DrawState::Mode just below.
  if (viewMode < 0 || viewMode > 2) {
    return Refused(ServiceStatus::kUnsupported,
                   "streamingUpdateViewer: view mode " + std::to_string(viewMode) +
                       " is not one of 0 (shaded), 1 (flat), 2 (x-ray)");
  }
  drawState_.backgroundTop = found->second.top;
  drawState_.backgroundBottom = found->second.bottom;
  drawState_.mode = static_cast<DrawState::Mode>(viewMode);
  Outcome outcome;
  outcome.changesPicture = true;
  return outcome;
}

Outcome SessionStage::Pick(RequestReader& request) {
  const std::uint32_t x = request.Uint32("positionX");
  const std::uint32_t y = request.Uint32("positionY");
  const bool addModifier = request.Bool("addModifier");
  const bool showHighlight = request.Bool("showHighlight");
  if (request.Failed()) return {};
  if (!camera_) {
    return Refused(ServiceStatus::kNoCamera, "streamingPick: no camera was set before the pick");
  }
  const Hit hit = HitAt(x, y);
  Outcome outcome;
  // A miss answers an empty path and a zero point rather than an error.
  if (hit.node < 0) {
    WriteRepPath(outcome.answer, "repIds", {});
    outcome.answer.WriteDoubleArray("interesectionPoint", {0, 0, 0});
  } else {
    const SceneNode& node = scene_->GetNodes()[hit.node];
    WriteRepPath(outcome.answer, "repIds", PathOf(hit.node));
    outcome.answer.WriteDoubleArray("interesectionPoint", {hit.point.x, hit.point.y, hit.point.z});
    WriteKeyValues(outcome.answer, "extraPickingInfo",
                   {{"name", node.name},
                    {"id", node.id},
                    {"distance", std::to_string(Length(hit.point - camera_->origin))}});
  }
  // Without showHighlight, the selection stays as it is and no new frame is wanted.
  if (!showHighlight) return outcome;
  const std::set<int> before = highlighted_;
  // With the modifier a hit toggles its node; without it a hit replaces the selection. A miss
  // clears the selection, unless the modifier is held.
  if (hit.node >= 0 && addModifier) {
    if (!highlighted_.erase(hit.node)) highlighted_.insert(hit.node);
  } else if (hit.node >= 0) {
    highlighted_ = {hit.node};
  } else if (!addModifier) {
    highlighted_.clear();
  }
  // Compared with the old set, so a pick that leaves the selection as it was costs no frame.
  if (highlighted_ != before) {
    RebuildDrawState();
    outcome.changesPicture = true;
  }
  return outcome;
}

Outcome SessionStage::PickPrehighlight(RequestReader& request) {
  const std::uint32_t x = request.Uint32("positionX");
  const std::uint32_t y = request.Uint32("positionY");
  request.Uint64("timestamp");
  if (request.Failed()) return {};
  int target = -1;
  // With prehighlighting off the target is -1, which clears any prehighlight shown.
  if (prehighlightOn_) {
    target = HitAt(x, y).node;
    if (target >= 0 && prehighlightObjectType_ == 1) {
      // The assembly: the ancestor just below the root.
      const auto& nodes = scene_->GetNodes();
      while (nodes[target].parent > 0) target = nodes[target].parent;
    }
  }
  Outcome outcome;
  // Only a change of target triggers a redraw, so mouse moves over the same object cost no frame.
  if (target != prehighlighted_) {
    prehighlighted_ = target;
    RebuildDrawState();
    outcome.changesPicture = true;
  }
  return outcome;
}

Outcome SessionStage::SetPrehighlightParams(RequestReader& request) {
  const std::string mode = request.String("pickingMode");
  const std::int32_t objectType = request.Int32("objectType");
  if (request.Failed()) return {};
  if (mode != "visu_mode" && mode != "none") {
    return Refused(ServiceStatus::kUnsupported,
                   "streamingUpdateHighlightPreHighlightParams: picking mode \"" + mode +
                       "\" is not \"visu_mode\" or \"none\"");
  }
  if (objectType != 0 && objectType != 1) {
    return Refused(ServiceStatus::kUnsupported,
                   "streamingUpdateHighlightPreHighlightParams: object type " +
                       std::to_string(objectType) + " is not 0 (part) or 1 (assembly)");
  }
  prehighlightOn_ = mode == "visu_mode";
  prehighlightObjectType_ = objectType;
  Outcome outcome;
  // Any current prehighlight is dropped, so the new mode starts from nothing shown.
  if (prehighlighted_ >= 0) {
    prehighlighted_ = -1;
    RebuildDrawState();
    outcome.changesPicture = true;
  }
  return outcome;
}

Outcome SessionStage::PickTrap(RequestReader& request) {
  std::string type = request.String("selectionType");
  const std::vector<std::uint32_t> raw = request.Uint32s("selectionPoints");
  const bool showHighlight = request.Bool("showHighlight");
  if (request.Failed()) return {};
  // Between 4 and 8192 values, in pairs: 2 to 4096 points.
  if (raw.size() < 4 || raw.size() % 2 != 0 || raw.size() > 2 * kMaxSelectionPoints) {
    request.Refuse("\"selectionPoints\" must hold 2 to " + std::to_string(kMaxSelectionPoints) +
                   " points (x, y pairs), not " + std::to_string(raw.size()) + " values");
    return {};
  }
  if (!camera_) {
    return Refused(ServiceStatus::kNoCamera,
                   "streamingPickTrap: no camera was set before the selection");
  }
  // View pixels (negative ones arrive as their two's complement) to picture pixels.
  std::vector<ScreenPoint> points;
  // Scales from view pixels to render pixels; y is flipped because picture rows count from the
  // bottom, so a view y of 0 maps to renderHeight_.
  const double sx = static_cast<double>(renderWidth_) / viewWidth_;
  const double sy = static_cast<double>(renderHeight_) / viewHeight_;
  for (size_t i = 0; i < raw.size(); i += 2) {
    // The cast reads the value as two's complement, so 4294967295 arrives as -1.
    const double x = static_cast<std::int32_t>(raw[i]);
    const double y = static_cast<std::int32_t>(raw[i + 1]);
    points.push_back({x * sx, renderHeight_ - y * sy});
  }
  // Decided from the type as sent, before "dualmode" and "polygon" are rewritten below.
  const bool rectangle = type != "polygon";
  if (type == "dualmode") {
    // Dragged rightwards, a window: what lies inside; leftwards, a crossing: what it touches.
    type = points.size() == 2 && points[1].x < points[0].x ? "intersect" : "inside";
  } else if (type == "polygon") {
    type = "inside";
  }
  const std::optional<AreaRule> rule = AreaRuleNamed(type);
  if (!rule) {
    return Refused(ServiceStatus::kUnsupported,
                   "streamingPickTrap: selection type \"" + type + "\" is not supported");
  }
  if (rectangle && points.size() != 2) {
    request.Refuse("a rectangle is given by its two corners, not " + std::to_string(points.size()) +
                   " points");
    return {};
  }
  if (!rectangle && points.size() < 3) {
    request.Refuse("a polygon needs at least three points");
    return {};
  }
  std::vector<ScreenPoint> area = points;
  if (rectangle) {
    const ScreenPoint a = points[0], b = points[1];
    // The two corners become a four-vertex polygon in order around the rectangle, so one area test
    // serves both shapes.
    area = {{a.x, a.y}, {b.x, a.y}, {b.x, b.y}, {a.x, b.y}};
  }
  if (!EnsureDrawn()) {
    return Refused(ServiceStatus::kRenderFailed, "streamingPickTrap: the picture cannot be drawn");
  }
  std::vector<std::vector<std::uint32_t>> visible;
  // For rules that need visibility: reads the sub-element ids under the area's bounding box, keeps
  // the pixels whose centres lie inside the area, and lists each node's visible triangles once,
  // sorted.
  if (NeedsVisibility(*rule)) {
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const ScreenPoint p : area) {
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // Clamped to the picture before they become ints: a corner far off the view lies beyond any
    // int once turned upside down (a y of -2^31 becomes the picture's height + 2^31).
    const auto pixel = [](double value, int size) {
      return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(size)));
    };
    const int x0 = pixel(std::floor(minX), renderWidth_);
    const int y0 = pixel(std::floor(minY), renderHeight_);
    const int x1 = pixel(std::ceil(maxX), renderWidth_);
    const int y1 = pixel(std::ceil(maxY), renderHeight_);
    visible.resize(scene_->GetNodes().size());
    if (x1 > x0 && y1 > y0) {
      std::vector<std::uint32_t> nodes, triangles;
      renderer_->ReadSubElements(projection_, drawState_, x0, y0, x1 - x0, y1 - y0, nodes,
                                 triangles);
      // The sub-element read overwrote the id target, so the next EnsureDrawn must draw again
      // before any HitAt.
      drawnVersion_ = 0;  // the id target now holds sub-elements
      const int width = x1 - x0;
      for (size_t i = 0; i < nodes.size(); ++i) {
        // The buffer is row-major over the box, width x1 - x0, starting at (x0, y0).
        const ScreenPoint centre{x0 + static_cast<double>(i % width) + 0.5,
                                 y0 + static_cast<double>(i / width) + 0.5};
        // Node ids are again index plus one, with 0 for background.
        if (nodes[i] == 0 || nodes[i] > visible.size() || !AreaContains(area, centre)) continue;
        visible[nodes[i] - 1].push_back(triangles[i]);
      }
      for (auto& seen : visible) {
        std::sort(seen.begin(), seen.end());
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
      }
    }
  }
  const std::vector<SelectedElement> selected =
      SelectInArea(*scene_, projection_, hidden_, area, *rule, visible, drawState_.offsets);
  // When the selection is too large, the call is refused and the highlight stays unchanged.
  if (selected.size() > kMaxSelectedElements) {
    return Refused(ServiceStatus::kUnsupported,
                   "streamingPickTrap: the area selects " + std::to_string(selected.size()) +
                       " elements, more than the " + std::to_string(kMaxSelectedElements) +
                       " an answer may hold");
  }
  std::vector<RepPath> paths;
  std::set<int> nodes;
  for (const SelectedElement& element : selected) {
    // Each selected element becomes one path, and its node joins the set that may become the
    // highlight.
    paths.push_back(PathOf(element.node, element.triangle));
    nodes.insert(element.node);
  }
  Outcome outcome;
  WriteRepPaths(outcome.answer, "repIds", paths);
  if (showHighlight && nodes != highlighted_) {
    highlighted_ = std::move(nodes);
    RebuildDrawState();
    outcome.changesPicture = true;
  }
  return outcome;
}

Outcome SessionStage::Highlight(RequestReader& request) {
  const std::vector<RepPath> paths = request.RepPaths("repIds");
  if (request.Failed()) return {};
  std::vector<int> nodes;
  std::string error;
  if (!ResolvePaths(paths, nodes, error)) {
    return Refused(ServiceStatus::kInvalidArgument, "streamingHighlight: " + error);
  }
  Outcome outcome;
  // Duplicate paths collapse in the set, and an empty list clears the highlight.
  std::set<int> wanted(nodes.begin(), nodes.end());
  if (wanted != highlighted_) {
    highlighted_ = std::move(wanted);
    RebuildDrawState();
    outcome.changesPicture = true;
  }
  return outcome;
}

Outcome SessionStage::EmptyHighlight(RequestReader&) {
  Outcome outcome;
  if (!highlighted_.empty()) {
    highlighted_.clear();
    RebuildDrawState();
    outcome.changesPicture = true;
  }
  return outcome;
}

Outcome SessionStage::HideShow(RequestReader& request) {
  const std::vector<RepPath> paths = request.RepPaths("repIds");
  const bool show = request.Bool("show");
  if (request.Failed()) return {};
  std::vector<int> nodes;
  std::string error;
  if (!ResolvePaths(paths, nodes, error)) {
    return Refused(ServiceStatus::kInvalidArgument, "streamingHideShow: " + error);
  }
  Outcome outcome;
  // Each resolved root's whole subtree takes the flag; the picture counts as changed only if some
  // flag actually flips.
  for (const int root : nodes) {
    const size_t end = root + scene_->SubtreeSize(root);
    for (size_t n = root; n < end; ++n) {
      outcome.changesPicture = outcome.changesPicture || hidden_[n] != !show;
      hidden_[n] = !show;
    }
  }
  if (outcome.changesPicture) RebuildDrawState();
  return outcome;
}

Outcome SessionStage::UpdateProbingEnvelopes(RequestReader& request) {
  std::vector<std::string> texts = request.Strings("texts");
  if (request.Failed()) return {};
  // All the limits are checked before texts_ is replaced, so a refused call leaves the labels as
  // they were.
  if (texts.size() > kMaxLabels) {
    request.Refuse("at most " + std::to_string(kMaxLabels) + " texts, not " +
                   std::to_string(texts.size()));
    return {};
  }
  for (const std::string& text : texts) {
    if (text.size() > kMaxLabelBytes) {
      request.Refuse("a text of " + std::to_string(text.size()) + " bytes is over " +
                     std::to_string(kMaxLabelBytes));
      return {};
    }
  }
  Outcome outcome;
  // The labels are painted at publish time, so only different texts make a new frame wanted.
  outcome.changesPicture = texts != texts_;
  texts_ = std::move(texts);
  return outcome;
}

Outcome SessionStage::SendWebRTCSessionStatus(RequestReader& request) {
  request.String("iceState");
  if (request.Failed()) return {};
  // The viewers that set up a transport first: self-sized pictures, H.264 and WebRTC.
  if (settings_.format != StreamFormat::SelfSized && !IsH264(settings_.format)) {
    return Refused(ServiceStatus::kUnsupported,
                   std::string("pixSendWebRTCSessionStatus: this session streams ") +
                       FormatName(settings_.format) + " pictures over its subscription");
  }
  return {};
}

// Statistics only: a line in the log, nothing else changes.
Outcome SessionStage::SendQoS(RequestReader& request) {
  const std::uint16_t count = request.Uint16("nbStat");
  const std::string batch = request.String("clientStat");
  if (request.Failed()) return {};
  std::string line, error;
  // A batch that does not summarize is refused through the reader; a summary goes to log_ only
  // when one was given.
  if (!SummarizeQos(count, batch, line, error)) {
    request.Refuse(error);
    return {};
  }
  if (log_) log_(line);
  return {};
}

}  // namespace Service
