/*
 * Decides whether the service still serves the view, using injected hooks for the clock, the
 * listening probe and the reconnect. While serving, OnError and a probe that Advance runs once per
 * second can mark the service lost. While lost, Advance calls reconnect each time the retry time
 * comes. The interval doubles from 500 ms up to 8 s after each failure, and success returns the
 * watch to serving.
 */
#include "ServiceWatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Vorn/ErrorRecord.h"

// The first probe is due one interval after construction.
ServiceWatch::ServiceWatch(Hooks hooks)
    : hooks_(std::move(hooks)), nextProbe_(hooks_.now() + kProbeInterval) {}

void ServiceWatch::OnError(const std::string& status) {
  // Errors are ignored while already lost, so repeated errors do not reset the backoff.
  if (state_ == State::Serving &&
      (status == Vorn::ErrorStatus::kConnectionLost || status == Vorn::ErrorStatus::kNodeRemoved)) {
    MarkLost();
  }
}

void ServiceWatch::MarkLost() {
  state_ = State::Lost;
  attempts_ = 0;
  retryInterval_ = kFirstRetry;
  nextAttempt_ = hooks_.now() + retryInterval_;
  lastResult_.clear();
}

bool ServiceWatch::Advance() {
  if (state_ == State::Serving) {
    if (hooks_.now() < nextProbe_) return false;
    nextProbe_ = hooks_.now() + kProbeInterval;
    if (hooks_.listening()) return false;
    MarkLost();
    return true;
  }
  if (hooks_.now() < nextAttempt_) return false;
  ++attempts_;
  const HRESULT connected = hooks_.reconnect();
  // Intervals count from the attempt's end: it may have waited for a first picture a while.
  if (SUCCEEDED(connected)) {
    state_ = State::Serving;
    nextProbe_ = hooks_.now() + kProbeInterval;
    return true;
  }
  char result[16];
  std::snprintf(result, sizeof result, "0x%08X", static_cast<unsigned>(connected));
  lastResult_ = result;
  // After failures the wait goes from 500 ms to 1 s, 2 s, 4 s, 8 s, then stays at 8 s.
  retryInterval_ = std::min<Clock::duration>(retryInterval_ * 2, kLongestRetry);
  nextAttempt_ = hooks_.now() + retryInterval_;
  return true;
}

std::string ServiceWatch::Describe() const {
  if (state_ == State::Serving) return {};
  // Rounded up, so 0.2 s left shows as 1 s. It is clamped at 0 once the attempt is overdue.
  const double seconds =
      std::ceil(std::max(0.0, std::chrono::duration<double>(nextAttempt_ - hooks_.now()).count()));
  char text[160];
  if (attempts_ == 0) {
    std::snprintf(text, sizeof text, "service lost: reconnecting in %.0f s", seconds);
  } else {
    std::snprintf(text, sizeof text, "service lost: attempt %u failed (%s), next in %.0f s",
                  attempts_, lastResult_.c_str(), seconds);
  }
  return text;
}
