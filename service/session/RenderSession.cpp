/*
 * Builds one rendering session from three shared parts: the SessionStage that queues calls and
 * renders, the WebRtcPeers that carry H.264 to WebRTC viewers, and the node server that publishes
 * frames and routes incoming calls. Calls that change the picture are posted to the stage and run
 * on the render thread. WebRTC signalling and the status query are answered on the node's side.
 * The render thread starts last, after every function is registered, and it is stopped and joined
 * before the peers are closed.
 */
#include "session/RenderSession.h"

#include <utility>

#include "WebRtcSignalling.h"
#include "session/SessionStage.h"
#include "session/WebRtcPeers.h"

namespace Service {

namespace {

constexpr char kFrameTopic[] = "StreamingEvent";

}  // namespace

RenderSession::RenderSession(const std::string& serverName, const std::string& identifier,
                             std::shared_ptr<const Scene> scene, SessionSettings settings,
                             std::function<void(const std::string& line)> log)
    : stage_(std::make_shared<SessionStage>(
          std::move(scene), settings,
          [log = std::move(log), identifier](const std::string& line) {
            // When log is empty, the session's lines are dropped instead of passed on.
            if (log) log("session " + identifier + " " + line);
          })),
      peers_(std::make_shared<WebRtcPeers>(
          settings.format,
          [this](const VOZ::Parameters& candidate) {
            // Each local candidate the peers produce is published through node_ on the signalling
            // topic.
            node_.Publish(WebRtcSignalling::kCandidateTopic, candidate);
          },
          [stage = stage_] { stage->RequestKeyFrame(); })),
      node_(serverName, identifier) {
  RegisterFunctions();
  // Pictures stand alone, and a client that is behind gets the newest; H.264 packets build on the
  // ones before them and must all arrive.
  const Vorn::Delivery delivery =
      IsH264(settings.format) ? Vorn::Delivery::Every : Vorn::Delivery::LatestWins;
  // The stop token lets the destructor end Run. Frames go out on kFrameTopic with onSent handed to
  // Publish, and access units go to the peers.
  renderThread_ = std::jthread([this, delivery](std::stop_token stop) {
    stage_->Run(
        stop,
        [this, delivery](const VOZ::Parameters& frame, std::function<void()> onSent) {
          node_.Publish(kFrameTopic, frame, std::move(onSent), delivery);
        },
        [this](const Vorn::Binary& accessUnit) {
          peers_->Send(accessUnit.GetData(), accessUnit.GetSize());
        });
  });
}

RenderSession::~RenderSession() {
  // Stopping and joining here, rather than in the member's destructor, makes sure Run has returned
  // before the peers close, since Run sends to them.
  renderThread_.request_stop();
  renderThread_.join();
  peers_->Close();
}

FrameTimings RenderSession::GetTimings() const {
  return stage_->GetTimings();
}

void RenderSession::RegisterFunctions() {
  // Each handler holds its own copy of the stage pointer and of the member to apply, and it only
  // posts the request; version defaults to 1.
  const auto accept = [this](const char* function, SessionStage::Apply apply, int version = 1) {
    node_.RegisterFunction(
        function, version,
        [stage = stage_, apply](const Vorn::CallRequest& request) { stage->Post(request, apply); });
  };
  accept("streamingSetCamera", &SessionStage::SetCamera);
  accept("streamingReframe", &SessionStage::Reframe);
  accept("streamingUpdateViewer", &SessionStage::UpdateViewer);
  accept("streamingPick", &SessionStage::Pick);
  accept("streamingPickPrehighlight", &SessionStage::PickPrehighlight);
  accept("streamingUpdateHighlightPreHighlightParams", &SessionStage::SetPrehighlightParams);
  accept("streamingPickTrap", &SessionStage::PickTrap);
  accept("streamingHighlight", &SessionStage::Highlight);
  accept("streamingEmptyHighlight", &SessionStage::EmptyHighlight);
  accept("streamingHideShow", &SessionStage::HideShow);
  accept("streamingUpdateProbingEnvelopes", &SessionStage::UpdateProbingEnvelopes);
  accept("pixSendWebRTCSessionStatus", &SessionStage::SendWebRTCSessionStatus);
  accept("pixSendQoS", &SessionStage::SendQoS);
  accept("getImage", &SessionStage::GetImage);
  accept("getFrames", &SessionStage::GetFrames);
  accept("playAnimation", &SessionStage::PlayAnimation, 2);
  accept("pauseResumeAnimation", &SessionStage::PauseResumeAnimation);
  accept("stopAnimation", &SessionStage::StopAnimation);
  accept("setActiveFrame", &SessionStage::SetActiveFrame);
  // Answered here, not by the render thread, and not numbered: they change no picture.
  const auto signal = [this](const char* function,
                             void (WebRtcPeers::*handle)(const Vorn::CallRequest& request)) {
    // Each handler calls the peers' member directly on the request, without going through the
    // stage's queue.
    node_.RegisterFunction(function, 1, [peers = peers_, handle](const Vorn::CallRequest& request) {
      ((*peers).*handle)(request);
    });
  };
  signal(WebRtcSignalling::kOfferFunction, &WebRtcPeers::Offer);
  signal(WebRtcSignalling::kCandidateFunction, &WebRtcPeers::AddCandidate);
  signal(WebRtcSignalling::kCloseFunction, &WebRtcPeers::ClosePeer);
  signal(WebRtcSignalling::kKeyFrameFunction, &WebRtcPeers::SendKeyFrame);
  // Answered at once from the counts: it must not wait behind the calls it reports on.
  node_.RegisterFunction("streamingGetStatus", 1,
                         [stage = stage_](const Vorn::CallRequest& request) {
                           // The three counts are written as unsigned 64-bit values and answered
                           // at once.
                           const CallLedger::Status status = stage->GetStatus();
                           VOZ::Parameters answer;
                           answer.WriteUint64("processedCallsCount", status.processed);
                           answer.WriteUint64("submittedCallsCount", status.submitted);
                           answer.WriteUint64("latestStreamingEvent", status.latestStreamingEvent);
                           request.responder.Succeed(answer);
                         });
}

}  // namespace Service
