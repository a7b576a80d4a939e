#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

namespace Service {

// The most recent samples of a duration, in a fixed room: a session that runs for hours keeps
// the same memory.
class TimingWindow {
 public:
  static constexpr size_t kCapacity = 1024;

  void Add(double milliseconds) {
    samples_[next_ % kCapacity] = milliseconds;
    ++next_;
  }
  // 0 without samples.
  double Median() const {
    const size_t count = std::min(next_, kCapacity);
    if (count == 0) return 0;
    std::array<double, kCapacity> sorted = samples_;
    std::nth_element(sorted.begin(), sorted.begin() + count / 2, sorted.begin() + count);
    return sorted[count / 2];
  }

 private:
  std::array<double, kCapacity> samples_{};
  size_t next_ = 0;
};

}  // namespace Service
