#pragma once
// What service_request_fuzzer and its seed maker share: the remote functions of a rendering
// session as RenderSession::RegisterFunctions registers them, and the model the sessions show.

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
    char folder[] = "/tmp/krostream-fuzz-model-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    static const std::string directory = folder;
    std::atexit([] { std::filesystem::remove_all(directory); });
    std::ofstream(directory + "/boxes.mtl") << "newmtl red\nKd 1 0 0\nnewmtl green\nKd 0 1 0\n"
                                               "newmtl blue\nKd 0 0 1\n";
    std::ofstream obj(directory + "/boxes.obj");
    obj << "mtllib boxes.mtl\n";
    int first = 1;
    const auto box = [&](const char* name, const char* material, double cx, double cy) {
      obj << "o " << name << "\nusemtl " << material << "\n";
      for (int corner = 0; corner < 8; ++corner) {
        obj << "v " << cx + ((corner & 1) ? 1 : -1) << " " << cy + ((corner & 2) ? 1 : -1) << " "
            << ((corner & 4) ? 1 : -1) << "\n";
      }
      const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                               {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
      for (const auto& face : faces) {
        obj << "f";
        for (const int corner : face) obj << " " << first + corner;
        obj << "\n";
      }
      first += 8;
    };
    box("BoxA", "red", -2.5, 0);
    box("BoxB", "green", 0, 0.5);
    box("BoxC", "blue", 2.5, -0.5);
    return directory + "/boxes.obj";
  }();
  return path;
}

}  // namespace ServiceFuzz
