#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Vorn/NodeServer.h"
#include "scene/Scene.h"
#include "session/FrameEncoder.h"

namespace Service {

struct SessionSettings {
  StreamFormat format = StreamFormat::Jpeg;
  // JPEG, self-sized, H.264 and WebRTC pictures are rendered at this fraction of the view's size
  // (0.1 .. 1); positions are mapped, so picks hit what the view shows. Raw view-sized pictures are
  // always the view's size.
  double renderScale = 1.0;
  // JPEG quality while the camera moves, and of the still sent once it has rested for stillDelay
  // (for H.264, the still is a key frame of the same picture).
  int motionQuality = 70;
  int stillQuality = 92;
  std::chrono::milliseconds stillDelay{150};
  // Names the session in its frames' "serverId".
  std::string serverId;
};

// Per-frame costs of a session, milliseconds, over its most recent frames.
struct FrameTimings {
  std::uint64_t frames = 0;
  double medianRender = 0;
  double medianReadBack = 0;
  double medianEncode = 0;
};

class SessionStage;
class WebRtcPeers;

// One rendering node: the node server that clients select by the session's identifier, and the
// render thread with its own OpenGL ES context that does every call's work in arrival order,
// renders when something changed, and publishes the newest picture once the last one has left.
class RenderSession {
 public:
  // log takes the session's lines, which it starts with "session <identifier> ".
  RenderSession(const std::string& serverName, const std::string& identifier,
                std::shared_ptr<const Scene> scene, SessionSettings settings,
                std::function<void(const std::string& line)> log);
  // Stops the render thread, then the WebRTC peers, then serving: calls still waiting fail as the
  // node leaves.
  ~RenderSession();
  RenderSession(const RenderSession&) = delete;
  RenderSession& operator=(const RenderSession&) = delete;

  Vorn::NodeServer& GetNode() { return node_; }
  const std::string& GetIdentifier() const { return node_.GetIdentifier(); }
  FrameTimings GetTimings() const;

 private:
  void RegisterFunctions();

  // Calls posted after the render thread stopped only wait in the stage until it goes.
  const std::shared_ptr<SessionStage> stage_;
  // Shared with the node's handlers; closed before node_ goes, since peers publish through it.
  const std::shared_ptr<WebRtcPeers> peers_;
  Vorn::NodeServer node_;
  // Goes first: it publishes through node_ and sends to the peers.
  std::jthread renderThread_;
};

}  // namespace Service
