#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Vorn/Hypervisor.h"
#include "scene/Scene.h"
#include "session/RenderSession.h"

namespace Service {

// The server names clients select, one per way of streaming: "RenderServer" streams JPEG stills,
// "RenderServer-raw" raw pictures of the view's size, "RenderServer-self" raw pictures carrying
// their own size, "RenderServer-h264" H.264 packets, "RenderServer-webrtc" H.264 over WebRTC to
// the peers that offer.
std::optional<StreamFormat> FormatOfServerName(const std::string& serverName);
std::string ServerNames();

// Creates a rendering session on the first selection of an unknown session identifier, up to a
// maximum, and removes it some seconds after the last client that selected it has gone.
class SessionManager {
 public:
  struct Options {
    size_t maxSessions = 4;
    std::chrono::milliseconds linger{5000};
    SessionSettings settings;  // its format is chosen by server name
  };
  using Log = std::function<void(const std::string& line)>;

  SessionManager(Vorn::Hypervisor& hypervisor, std::shared_ptr<const Scene> scene, Options options,
                 Log log);
  // Removes every session.
  ~SessionManager();
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

 private:
  struct Entry {
    std::unique_ptr<RenderSession> session;
    std::chrono::steady_clock::time_point idleSince;
    bool idle = false;
  };

  Vorn::NodeProvision Provide(const std::string& serverName, const std::string& identifier);
  void Reap(std::chrono::steady_clock::time_point now);
  void Close(Entry& entry);

  Vorn::Hypervisor& hypervisor_;
  const std::shared_ptr<const Scene> scene_;
  const Options options_;
  const Log log_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> sessions_;  // by identifier
  std::jthread reaper_;
};

}  // namespace Service
