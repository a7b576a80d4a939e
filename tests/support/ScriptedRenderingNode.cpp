/*
 * Stands up a hypervisor, reached in process or through a TLS listener on loopback, holding one
 * node server whose fallback handler sends every call to Serve. Serve records the call under
 * mutex_, numbers it by its position, copies the reply scripted for its function, and answers at
 * once or from a jthread that waits out the delay. mutex_ guards calls_, replies_ and
 * delayedAnswers_; callRecorded_ wakes WaitForCalls after each recorded call.
 */
#include "ScriptedRenderingNode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stop_token>
#include <string_view>

#include "TestCertificates.h"
#include "Vorn/Granting.h"

namespace TestSupport {

namespace {

// The counter is shared by the whole process, so each node gets a different host name, e.g.
// "render-krostream-test-1.localhost" for the first.
std::string NextInProcessUrl() {
  static std::atomic<unsigned> next{1};
  return "wss://render-krostream-test-" + std::to_string(next++) + ".localhost/hypervisor";
}

// The hypervisor's URL once it listens.
std::string Listen(Transport transport, Vorn::Hypervisor& hypervisor,
                   Vorn::ServiceListener& listener) {
  if (transport == Transport::InProcess) {
    const std::string url = NextInProcessUrl();
    if (FAILED(hypervisor.ListenInProcess(url))) ADD_FAILURE() << "cannot listen at " << url;
    return url;
  }
  TrustTestAuthority();
  listener.ServeHypervisor(hypervisor);
  // Port 0 with GetPort below gives each node its own port in its URL.
  if (FAILED(listener.Listen("127.0.0.1", 0, Certificates().Identity()))) {
    ADD_FAILURE() << "cannot listen on 127.0.0.1";
  }
  return "wss://render-krostream.localhost:" + std::to_string(listener.GetPort()) + "/hypervisor";
}

// False when stopped first.
bool SleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds delay) {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  // The predicate is never true, so the wait ends only when the delay runs out or a stop is
  // requested; stop_requested then tells which.
  never.wait_for(lock, stop, delay, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace

Transport DefaultTransport() {
  const char* chosen = std::getenv("KROSTREAM_TEST_TRANSPORT");
  return chosen && std::string_view(chosen) == "wss" ? Transport::Wss : Transport::InProcess;
}

// url_ comes from Listen, which uses hypervisor_ and listener_; both, and transport_, are declared
// before url_, so they are built first.
ScriptedRenderingNode::ScriptedRenderingNode(const std::string& serverName,
                                             const std::string& identifier, Transport transport)
    : transport_(transport),
      url_(Listen(transport, hypervisor_, listener_)),
      nodeServer_(serverName, identifier) {
  // nodeServer_ is declared last, so it is destroyed first, before the state Serve uses.
  nodeServer_.SetFallbackHandler([this](const Vorn::CallRequest& request) { Serve(request); });
  hypervisor_.AddNode(nodeServer_);
}

void ScriptedRenderingNode::ServeLogin(Vorn::LoginService& login) {
  std::string loginURL;
  if (!Vorn::DeriveLoginURL(url_, loginURL)) ADD_FAILURE() << "no login URL for " << url_;
  if (transport_ == Transport::InProcess) {
    // In process the login service listens at the derived URL itself; over Wss the node's listener
    // serves it on its port.
    login.ListenInProcess(loginURL);
  } else {
    listener_.ServeLogin(login);
  }
}

void ScriptedRenderingNode::Script(const std::string& function, Reply reply) {
  std::lock_guard lock(mutex_);
  // insert_or_assign replaces an earlier script for the same function; calls already recorded keep
  // the reply they copied.
  replies_.insert_or_assign(function, std::move(reply));
}

void ScriptedRenderingNode::Publish(const std::string& topic, const VOZ::Parameters& record) {
  nodeServer_.Publish(topic, record);
}

bool ScriptedRenderingNode::WaitForCalls(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Counts every call recorded since the node was made, not only those since the last wait.
  return callRecorded_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

std::vector<ScriptedRenderingNode::RecordedCall> ScriptedRenderingNode::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void ScriptedRenderingNode::Serve(const Vorn::CallRequest& request) {
  Reply reply;
  uint64_t callId = 0;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back({request.function, request.version, request.parameters});
    // The number is the call's position in calls_: the third call recorded gets 3.
    callId = calls_.size();
    // Without a script, the default Reply applies: success with "callId".
    if (const auto scripted = replies_.find(request.function); scripted != replies_.end()) {
      reply = scripted->second;
    }
  }
  callRecorded_.notify_all();
  // Never still records and numbers the call, but leaves the request without any answer.
  if (reply.outcome == Reply::Outcome::Never) return;
  if (reply.outcome == Reply::Outcome::Success && reply.withCallId) {
    reply.record.WriteUint64("callId", callId);
  }
  // reply is captured by value, so scripting the function again does not change answers already
  // pending.
  auto answer = [responder = request.responder, reply, callId] {
    if (reply.outcome == Reply::Outcome::Error) {
      responder.Fail(reply.record);
    } else {
      responder.Succeed(reply.record);
    }
    if (reply.then) reply.then(callId);
  };
  // Without delay the answer, and then, run on the node's thread before Serve returns.
  if (reply.delay == std::chrono::milliseconds::zero()) {
    answer();
    return;
  }
  std::lock_guard lock(mutex_);
  // Destroying a jthread requests its stop and joins it, so an answer still waiting is dropped
  // rather than sent.
  delayedAnswers_.emplace_back([answer, delay = reply.delay](std::stop_token stop) {
    if (SleepUnlessStopped(stop, delay)) answer();
  });
}

}  // namespace TestSupport
