/*
 * Maps server names to stream formats and runs the service's sessions. The hypervisor calls
 * Provide on a selection, which makes a RenderSession and adds its node. A reaper thread calls
 * Reap about every 250 ms, removing sessions that have had no client for the linger time and
 * closing them outside the lock. The destructor detaches from the hypervisor and closes the rest.
 * mutex_ guards sessions_ between these threads.
 */
#include "SessionManager.h"

#include <condition_variable>
#include <cstdio>
#include <optional>
#include <vector>

#include "Vorn/ErrorRecord.h"
#include "session/RequestReader.h"

namespace Service {

namespace {

using Clock = std::chrono::steady_clock;

// Built once on first use; std::map keeps the names sorted, so ServerNames lists them
// alphabetically.
const std::map<std::string, StreamFormat>& ServerFormats() {
  static const std::map<std::string, StreamFormat> kFormats = {
      {"RenderServer", StreamFormat::Jpeg},
      {"RenderServer-raw", StreamFormat::ViewSized},
      {"RenderServer-self", StreamFormat::SelfSized},
      {"RenderServer-h264", StreamFormat::H264},
      {"RenderServer-webrtc", StreamFormat::WebRtc},
  };
  return kFormats;
}

// One decimal: 12.345 gives "12.3 ms".
std::string Milliseconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", value);
  return text;
}

}  // namespace

std::optional<StreamFormat> FormatOfServerName(const std::string& serverName) {
  const auto found = ServerFormats().find(serverName);
  if (found == ServerFormats().end()) return std::nullopt;
  return found->second;
}

std::string ServerNames() {
  std::string names;
  for (const auto& [name, format] : ServerFormats()) {
    names += (names.empty() ? "" : ", ") + name + " (" + FormatName(format) + ")";
  }
  return names;
}

SessionManager::SessionManager(Vorn::Hypervisor& hypervisor, std::shared_ptr<const Scene> scene,
                               Options options, Log log)
    : hypervisor_(hypervisor), scene_(std::move(scene)), options_(options), log_(std::move(log)) {
  hypervisor_.SetNodeProvider([this](const std::string& serverName, const std::string& identifier) {
    return Provide(serverName, identifier);
  });
  // The mutex and condition variable are local and never notified. Each wait ends after 250 ms or
  // on a stop request, and the always-false predicate keeps the loop going until stop_requested
  // breaks it.
  reaper_ = std::jthread([this](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any tick;
    std::unique_lock lock(mutex);
    while (!tick.wait_for(lock, stop, std::chrono::milliseconds(250), [] { return false; })) {
      if (stop.stop_requested()) break;
      Reap(Clock::now());
    }
  });
}

SessionManager::~SessionManager() {
  // The provider is cleared first so that no selection makes a session during teardown. The reaper
  // is joined before sessions_ is taken, so it cannot close a session at the same time.
  hypervisor_.SetNodeProvider(nullptr);
  reaper_.request_stop();
  reaper_.join();
  std::map<std::string, Entry> sessions;
  {
    std::lock_guard lock(mutex_);
    sessions.swap(sessions_);
  }
  for (auto& [identifier, entry] : sessions) Close(entry);
}

Vorn::NodeProvision SessionManager::Provide(const std::string& serverName,
                                            const std::string& identifier) {
  const std::optional<StreamFormat> format = FormatOfServerName(serverName);
  if (!format) {
    return {E_FAIL, Vorn::ErrorStatus::kNoMatchingNode,
            "This service has no server \"" + serverName + "\"; it serves " + ServerNames()};
  }
  std::lock_guard lock(mutex_);
  if (sessions_.contains(identifier)) {
    return {E_FAIL, Vorn::ErrorStatus::kNoMatchingNode,
            "Session \"" + identifier + "\" is served by another server name"};
  }
  // With maxSessions 4 and four sessions open, a fifth identifier gets kTooManySessions; sessions
  // still lingering count too.
  if (sessions_.size() >= options_.maxSessions) {
    return {E_FAIL, ServiceStatus::kTooManySessions,
            "This service already runs its maximum of " + std::to_string(options_.maxSessions) +
                " sessions; session \"" + identifier + "\" cannot start"};
  }
  SessionSettings settings = options_.settings;
  settings.format = *format;
  settings.serverId = identifier;
  Entry entry{
      std::make_unique<RenderSession>(serverName, identifier, scene_, settings, log_), {}, false};
  // The node is added to the hypervisor and the session to the map under one lock, so Reap never
  // sees one without the other.
  hypervisor_.AddNode(entry.session->GetNode());
  sessions_.emplace(identifier, std::move(entry));
  log_("session " + identifier + " opened (" + serverName + ", " + FormatName(*format) + ")");
  return {S_OK, {}, {}};
}

void SessionManager::Reap(Clock::time_point now) {
  std::vector<Entry> gone;
  {
    std::lock_guard lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      Entry& entry = it->second;
      const bool idle = hypervisor_.CountClients(entry.session->GetNode()) == 0;
      // idleSince is set only when a session turns idle, so a client that returns and leaves again
      // restarts the linger.
      if (idle && !entry.idle) entry.idleSince = now;
      entry.idle = idle;
      // With a linger of 5 s, a session idle since t goes at the first tick at or after t + 5 s.
      if (idle && now - entry.idleSince >= options_.linger) {
        // Off the hypervisor under the lock, so that no selection finds it meanwhile.
        hypervisor_.RemoveNode(entry.session->GetNode());
        gone.push_back(std::move(entry));
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Closed after the lock is released, so Provide is not held up while sessions are destroyed.
  for (Entry& entry : gone) Close(entry);
}

void SessionManager::Close(Entry& entry) {
  // Identifier and timings are read before reset destroys the session.
  const std::string identifier = entry.session->GetIdentifier();
  hypervisor_.RemoveNode(entry.session->GetNode());
  const FrameTimings timings = entry.session->GetTimings();
  entry.session.reset();
  log_("session " + identifier + " closed: " + std::to_string(timings.frames) +
       " frames, median render " + Milliseconds(timings.medianRender) + ", read-back " +
       Milliseconds(timings.medianReadBack) + ", encode " + Milliseconds(timings.medianEncode));
}

}  // namespace Service
