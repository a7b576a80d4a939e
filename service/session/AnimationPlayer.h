#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Service {

// Plays a list of animation frames: once, in a loop, or forwards then backwards, one step per
// interval. It never steps by itself: its owner asks when the next step is due and steps it once
// the frame showing the current one has left, so that every frame of the list goes out, in order.
class AnimationPlayer {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Loop { Once, Repeat, PingPong };

  // "No", "Loop", "PingPong", as clients name them.
  static std::optional<Loop> LoopNamed(const std::string& name);

  // Shows the list's first frame now.
  void Play(std::vector<std::uint64_t> frames, Loop loop, Clock::duration interval,
            Clock::time_point now);
  void Pause();
  // The next step one interval from now; nothing once a single pass has ended.
  void Resume(Clock::time_point now);
  // Back to the default frame.
  void Stop();
  // One frame by hand, the playback paused there.
  void Show(std::uint64_t frame);

  // The frame shown; 0 for the default one.
  std::uint64_t Current() const { return current_; }
  // While playing.
  std::optional<Clock::time_point> NextStepAt() const;
  // Takes the step due at now; true when it shows another frame.
  bool Step(Clock::time_point now);

 private:
  std::vector<std::uint64_t> frames_;
  Loop loop_ = Loop::Once;
  Clock::duration interval_{};
  size_t position_ = 0;
  int direction_ = 1;
  bool playing_ = false;
  Clock::time_point nextStep_{};
  std::uint64_t current_ = 0;
};

}  // namespace Service
