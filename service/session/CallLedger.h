#pragma once

#include <cstdint>
#include <mutex>

namespace Service {

// Numbers a session's calls in arrival order (1, 2, ...) and tells how far the pictures have
// caught up with them, for "streamingGetStatus" and the frames' "latestResolvedCallId". A call
// that changes the picture counts as processed only once a frame showing it has left, so that a
// client told "processed" never misses the frame still to come.
class CallLedger {
 public:
  struct Status {
    std::uint64_t processed = 0;
    std::uint64_t submitted = 0;
    std::uint64_t latestStreamingEvent = 0;
  };

  // On arrival.
  std::uint64_t Number();
  // Once the call took effect; calls are applied in their order.
  void Applied(std::uint64_t callId, bool changesPicture);
  // A frame showing every call up to callId was published.
  void Published(std::uint64_t callId);
  // The picture owed for the calls up to callId cannot be made: none is owed any more, and no
  // frame claims them.
  void NothingToShow(std::uint64_t callId);
  Status GetStatus() const;

 private:
  mutable std::mutex mutex_;
  Status status_;
  bool pictureOwed_ = false;
};

}  // namespace Service
