#pragma once
// What service_request_fuzzer and its seed maker share: the remote functions of a rendering
// session as RenderSession::RegisterFunctions registers them, and the model the sessions show.

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "TwoBoxesModel.h"
#include "Vorn/CallRequest.h"
#include "WebRtcSignalling.h"
#include "session/SessionStage.h"
#include "session/WebRtcPeers.h"

namespace ServiceFuzz {

using PeerHandler = void (Service::WebRtcPeers::*)(const Vorn::CallRequest& request);

// One remote function: the render stage applies it, or the session's WebRTC peers answer it.
// "streamingGetStatus" is left out: RenderSession answers it from the call counts, reading
// nothing of its record. New functions go at the end, so that the seeds keep their meaning.
struct Function {
  const char* name;
  int version;
  Service::SessionStage::Apply stage;
  PeerHandler peers;
};

using Stage = Service::SessionStage;
using Peers = Service::WebRtcPeers;
inline constexpr Function kFunctions[] = {
    {"streamingSetCamera", 1, &Stage::SetCamera, nullptr},
    {"streamingReframe", 1, &Stage::Reframe, nullptr},
    {"streamingUpdateViewer", 1, &Stage::UpdateViewer, nullptr},
    {"streamingPick", 1, &Stage::Pick, nullptr},
    {"streamingPickPrehighlight", 1, &Stage::PickPrehighlight, nullptr},
    {"streamingUpdateHighlightPreHighlightParams", 1, &Stage::SetPrehighlightParams, nullptr},
    {"streamingPickTrap", 1, &Stage::PickTrap, nullptr},
    {"streamingHighlight", 1, &Stage::Highlight, nullptr},
    {"streamingEmptyHighlight", 1, &Stage::EmptyHighlight, nullptr},
    {"streamingHideShow", 1, &Stage::HideShow, nullptr},
    {"streamingUpdateProbingEnvelopes", 1, &Stage::UpdateProbingEnvelopes, nullptr},
    {"pixSendWebRTCSessionStatus", 1, &Stage::SendWebRTCSessionStatus, nullptr},
    {"pixSendQoS", 1, &Stage::SendQoS, nullptr},
    {"getImage", 1, &Stage::GetImage, nullptr},
    {"getFrames", 1, &Stage::GetFrames, nullptr},
    {"playAnimation", 2, &Stage::PlayAnimation, nullptr},
    {"pauseResumeAnimation", 1, &Stage::PauseResumeAnimation, nullptr},
    {"stopAnimation", 1, &Stage::StopAnimation, nullptr},
    {"setActiveFrame", 1, &Stage::SetActiveFrame, nullptr},
    {WebRtcSignalling::kOfferFunction, 1, nullptr, &Peers::Offer},
    {WebRtcSignalling::kCandidateFunction, 1, nullptr, &Peers::AddCandidate},
    {WebRtcSignalling::kCloseFunction, 1, nullptr, &Peers::ClosePeer},
    {WebRtcSignalling::kKeyFrameFunction, 1, nullptr, &Peers::SendKeyFrame},
};
inline constexpr std::size_t kFunctionCount = std::size(kFunctions);

// One session per format, in this order; an input's second byte picks one.
inline constexpr Service::StreamFormat kFormats[] = {
    Service::StreamFormat::Jpeg, Service::StreamFormat::ViewSized, Service::StreamFormat::SelfSized,
    Service::StreamFormat::H264, Service::StreamFormat::WebRtc};
inline constexpr std::size_t kFormatCount = std::size(kFormats);

inline std::uint8_t FunctionIndex(const std::string& name) {
  for (std::size_t i = 0; i < kFunctionCount; ++i) {
    if (name == kFunctions[i].name) return static_cast<std::uint8_t>(i);
  }
  std::abort();
}

// Three boxes as OBJ objects under the file's root node, written once per process to a folder
// removed at exit: small enough that a picture of it costs little, with parts to pick, highlight
// and hide, and an assembly to take apart.
inline const std::string& ModelPath() {
  static const std::string path = [] {
    std::string made = WriteBoxesModel("boxes", {{"BoxA", "red", -2.5, 0},
                                                 {"BoxB", "green", 0, 0.5},
                                                 {"BoxC", "blue", 2.5, -0.5}});
    if (made.empty()) std::abort();
    return made;
  }();
  return path;
}

}  // namespace ServiceFuzz
