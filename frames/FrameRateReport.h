#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

// Counts the pictures of WebRTC sessions and, every kFramesPerReport of them, gives the line to
// print: the time, ", " and the pictures per second since the line before. Any thread; a count
// made while another thread reports is kept for the next line.
class FrameRateReport {
 public:
  static constexpr std::int32_t kFramesPerReport = 100;

  // nowMs: wall-clock milliseconds since 1970. The first report divides by the whole time since
  // then, as nothing was reported before.
  std::optional<std::string> Count(std::uint64_t nowMs);

  // Shared by every viewer and view of the process.
  static FrameRateReport& Process();

 private:
  std::atomic<std::int32_t> _Frames{0};
  std::atomic<std::uint64_t> _LastReportMs{0};
};
