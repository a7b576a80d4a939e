/*
 * Steps through a frame list on a clock its owner drives: Play sets the list and the first due
 * time, the owner polls NextStepAt and calls Step, and Pause, Resume, Show and Stop change whether
 * steps are due. position_ indexes frames_, while current_ is the frame id shown, which Stop
 * resets to 0.
 */
#include "session/AnimationPlayer.h"

#include <algorithm>

namespace Service {

std::optional<AnimationPlayer::Loop> AnimationPlayer::LoopNamed(const std::string& name) {
  if (name == "No") return Loop::Once;
  if (name == "Loop") return Loop::Repeat;
  if (name == "PingPong") return Loop::PingPong;
  return std::nullopt;
}

void AnimationPlayer::Play(std::vector<std::uint64_t> frames, Loop loop, Clock::duration interval,
                           Clock::time_point now) {
  frames_ = std::move(frames);
  loop_ = loop;
  interval_ = interval;
  position_ = 0;
  direction_ = 1;
  current_ = frames_.empty() ? 0 : frames_.front();
  // A list of one frame has nothing to step to, so it shows that frame and stays there.
  playing_ = frames_.size() > 1;
  nextStep_ = now + interval_;
}

void AnimationPlayer::Pause() {
  playing_ = false;
}

void AnimationPlayer::Resume(Clock::time_point now) {
  // A Once list whose position is at its last entry has ended its pass and is not restarted.
  const bool passEnded = loop_ == Loop::Once && position_ + 1 >= frames_.size();
  if (playing_ || passEnded || frames_.size() < 2) return;
  playing_ = true;
  nextStep_ = now + interval_;
}

void AnimationPlayer::Stop() {
  frames_.clear();
  playing_ = false;
  current_ = 0;
}

void AnimationPlayer::Show(std::uint64_t frame) {
  playing_ = false;
  current_ = frame;
  for (size_t i = 0; i < frames_.size(); ++i) {
    // position_ takes the last matching index; a frame not in the list leaves it unchanged, so
    // Resume continues from the old position.
    if (frames_[i] == frame) position_ = i;
  }
}

std::optional<AnimationPlayer::Clock::time_point> AnimationPlayer::NextStepAt() const {
  if (!playing_) return std::nullopt;
  return nextStep_;
}

bool AnimationPlayer::Step(Clock::time_point now) {
  if (!playing_ || now < nextStep_) return false;
  const size_t last = frames_.size() - 1;
  switch (loop_) {
    case Loop::Once:
      ++position_;
      // With [1, 2, 3], the steps show 2 and then 3, and playing stops at 3.
      playing_ = position_ < last;
      break;
    case Loop::Repeat:
      position_ = position_ == last ? 0 : position_ + 1;
      break;
    case Loop::PingPong:
      // Turns at either end before moving, so [a, b, c] runs a, b, c, b, a, b, and so on.
      if ((direction_ > 0 && position_ == last) || (direction_ < 0 && position_ == 0)) {
        direction_ = -direction_;
      }
      position_ = direction_ > 0 ? position_ + 1 : position_ - 1;
      break;
  }
  // From the planned time, so that a late step does not push every later one back.
  nextStep_ = std::max(nextStep_ + interval_, now);
  const std::uint64_t before = current_;
  current_ = frames_[position_];
  // False when the new position holds the same id as the old one.
  return current_ != before;
}

}  // namespace Service
