/*
 * Keeps a session's call counters under one mutex, so numbering and picture progress can come from
 * different threads.
 */
#include "session/CallLedger.h"

#include <algorithm>

namespace Service {

std::uint64_t CallLedger::Number() {
  std::lock_guard lock(mutex_);
  return ++status_.submitted;
}

void CallLedger::Applied(std::uint64_t callId, bool changesPicture) {
  std::lock_guard lock(mutex_);
  pictureOwed_ = pictureOwed_ || changesPicture;
  // Once a picture is owed, processed stays put: after calls 1 (no picture), 2 (picture) and 3 (no
  // picture), it stays 1 until Published(3) makes it 3.
  if (!pictureOwed_) status_.processed = std::max(status_.processed, callId);
}

void CallLedger::Published(std::uint64_t callId) {
  std::lock_guard lock(mutex_);
  pictureOwed_ = false;
  status_.latestStreamingEvent = callId;
  status_.processed = std::max(status_.processed, callId);
}

void CallLedger::NothingToShow(std::uint64_t callId) {
  std::lock_guard lock(mutex_);
  pictureOwed_ = false;
  status_.processed = std::max(status_.processed, callId);
}

CallLedger::Status CallLedger::GetStatus() const {
  std::lock_guard lock(mutex_);
  return status_;
}

}  // namespace Service
