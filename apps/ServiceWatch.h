#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "KROResult.h"

// Whether the service still serves the window's view, and taking the view back when it does not:
// a lost connection shows in the errors of the calls on their way, and an idle view, which has
// none, is noticed by looking every second for something listening at the service's address.
// Once lost, the view connects again at growing intervals until the service answers.
class ServiceWatch {
 public:
  using Clock = std::chrono::steady_clock;
  enum class State { Serving, Lost };

  struct Hooks {
    std::function<bool()> listening;     // something listens at the service's address
    std::function<HRESULT()> reconnect;  // connects the view again and waits for a picture
    std::function<Clock::time_point()> now = Clock::now;
  };

  static constexpr auto kProbeInterval = std::chrono::seconds(1);
  static constexpr auto kFirstRetry = std::chrono::milliseconds(500);
  static constexpr auto kLongestRetry = std::chrono::seconds(8);

  explicit ServiceWatch(Hooks hooks);

  // The status of a STREAMING_ERROR event: those saying the connection or the node went mark the
  // service lost.
  void OnError(const std::string& status);
  // Probes or reconnects when one is due. True when the state or its description changed.
  bool Advance();

  State GetState() const { return state_; }
  // Whether the next Advance connects again.
  bool AttemptDue() const { return state_ == State::Lost && hooks_.now() >= nextAttempt_; }
  // What the overlay says about the service: empty while it serves.
  std::string Describe() const;
  // Attempts since the service was lost; once it serves again, those it took.
  unsigned Attempts() const { return attempts_; }

 private:
  void MarkLost();

  Hooks hooks_;
  State state_ = State::Serving;
  Clock::time_point nextProbe_;
  Clock::time_point nextAttempt_;
  Clock::duration retryInterval_ = kFirstRetry;
  unsigned attempts_ = 0;
  std::string lastResult_;  // why the last attempt failed
};
