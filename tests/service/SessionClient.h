#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VOZ/Commands.h"
#include "VOZ/Node.h"
#include "Vorn/Context.h"
#include "Vorn/Criterion.h"

// The camera the service tests look at the two boxes with: from (0, 0, 12) down the z axis, 30°
// of vertical field.
inline VOZ::Parameters Camera() {
  VOZ::Parameters camera;
  camera.WriteUint8("kind", 0);
  camera.WriteDoubleArray("origin", {0, 0, 12});
  camera.WriteDoubleArray("direction", {0, 0, -1});
  camera.WriteDoubleArray("up", {0, 1, 0});
  camera.WriteBool("automaticClipping", true);
  camera.WriteFloat("nearDistance", 0.1f);
  camera.WriteFloat("farDistance", 100);
  camera.WriteFloat("focusDistance", 12);
  camera.WriteFloat("angle", 30);
  camera.WriteFloat("aperture", 0);
  camera.WriteInt32("blades", 0);
  camera.WriteFloat("bladeRotation", 0);
  return camera;
}

inline VOZ::Parameters CameraRequest(std::uint32_t width, std::uint32_t height,
                                     const VOZ::Parameters& camera = Camera(),
                                     std::uint64_t timestamp = 1) {
  VOZ::Parameters request;
  request.WriteUint32("width", width);
  request.WriteUint32("height", height);
  request.WriteUint64("timestamp", timestamp);
  request.WriteObjectPrivate("camera", "VisVOZCamera", camera);
  return request;
}

inline VOZ::Parameters ImageRequest(std::uint32_t width, std::uint32_t height,
                                    std::uint32_t quality, std::uint8_t extension) {
  VOZ::Parameters request;
  request.WriteUint32("width", width);
  request.WriteUint32("height", height);
  request.WriteUint32("quality", quality);
  request.WriteUint8("extension", extension);
  return request;
}

// "playAnimation" goes as version 2.
inline VOZ::Parameters PlayRequest(const std::vector<std::string>& frameIds,
                                   const std::string& loop, float timeBetweenFrames) {
  std::vector<std::unique_ptr<VOZ::Parameters>> ids;
  for (const std::string& id : frameIds) {
    ids.push_back(std::make_unique<VOZ::Parameters>());
    ids.back()->WriteString("id", id);
  }
  VOZ::Parameters request;
  request.WriteObjectArrayPrivate("frameIds", "VisStreamingUID", std::move(ids));
  request.WriteString("loop", loop);
  request.WriteFloat("timeBetweenFrames", timeBetweenFrames);
  return request;
}

inline std::string Status(const VOZ::Parameters& error) {
  std::string status;
  error.ReadString("status", status);
  return status;
}

// A client node selected on one session, counting the frames it receives and, if asked, keeping
// them in arrival order.
class SessionClient {
 public:
  SessionClient(const std::string& url, const std::string& session,
                const std::string& serverName = "RenderServer-raw")
      : context_(url, false), commands_(context_, "tests") {
    context_.SetCallTimeout(std::chrono::seconds(20));
    node_ = commands_.CreateNode("TestClients", Vorn::NodeSettings());
    selected_ = node_ ? node_->Select(serverName, nodeId_, Vorn::Criterion::Identifier(session))
                      : E_UNEXPECTED;
  }

  HRESULT Selected() const { return selected_; }
  // The client node and the session's node, for components that signal over them.
  VOZ::Node* Node() const { return node_; }
  const Vorn::NodeId& SessionNode() const { return nodeId_; }
  void Subscribe(bool keepFrames = false) {
    node_->Subscribe(
        nodeId_, "StreamingEvent",
        [this, keepFrames](const VOZ::Parameters& frame) {
          std::lock_guard lock(mutex_);
          frame.ReadUint64("latestResolvedCallId", latest_);
          ++frames_;
          if (keepFrames) kept_.push_back(frame);
          arrived_.notify_all();
        },
        subscription_);
  }
  // Without waiting for the answer.
  void CallQuietly(const std::string& function, const VOZ::Parameters& request) {
    node_->Call(nodeId_, function, 1, request,
                VOZ::Callbacks([](const VOZ::Parameters&) { return S_OK; }), false);
  }
  // The answer record, and whether the call succeeded.
  bool Call(const std::string& function, const VOZ::Parameters& request, VOZ::Parameters& answer,
            int version = 1) {
    bool succeeded = false;
    node_->CallAndWait(nodeId_, function, version, request,
                       VOZ::Callbacks(
                           [&](const VOZ::Parameters& record) {
                             answer = record;
                             succeeded = true;
                             return S_OK;
                           },
                           [&](const VOZ::Parameters& record) {
                             answer = record;
                             return E_FAIL;
                           }));
    return succeeded;
  }
  // The call's "callId"; 0 when it failed.
  std::uint64_t CallId(const std::string& function, const VOZ::Parameters& request,
                       int version = 1) {
    VOZ::Parameters answer;
    std::uint64_t callId = 0;
    if (Call(function, request, answer, version)) answer.ReadUint64("callId", callId);
    return callId;
  }
  int Frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  // Waits for a frame that shows call callId.
  bool FrameShowing(std::uint64_t callId) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return latest_ >= callId; });
  }
  // The oldest kept frame not taken yet; false when none comes within 20 s.
  bool NextFrame(VOZ::Parameters& frame) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return !kept_.empty(); })) {
      return false;
    }
    frame = kept_.front();
    kept_.pop_front();
    return true;
  }
  // The first frame that shows call callId, every frame before it taken; false when none comes.
  bool FrameShowing(std::uint64_t callId, VOZ::Parameters& frame) {
    std::uint64_t shown = 0;
    while (shown < callId) {
      if (!NextFrame(frame)) return false;
      frame.ReadUint64("latestResolvedCallId", shown);
    }
    return true;
  }

 private:
  // What the subscription's handler fills comes first: it must outlive the node, whose thread
  // may still run the handler until commands_ stops it.
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::uint64_t latest_ = 0;
  int frames_ = 0;
  std::deque<VOZ::Parameters> kept_;
  Vorn::Context context_;
  VOZ::Commands commands_;
  VOZ::Node* node_ = nullptr;
  Vorn::NodeId nodeId_;
  HRESULT selected_ = E_FAIL;
  int64_t subscription_ = 0;
};
