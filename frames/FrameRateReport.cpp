#include "frames/FrameRateReport.h"

#include <algorithm>

std::optional<std::string> FrameRateReport::Count(std::uint64_t nowMs) {
  if (_Frames.fetch_add(1) + 1 != kFramesPerReport) return std::nullopt;
  // Only the thread that reached the mark reports; counts made meanwhile stay.
  _Frames.fetch_sub(kFramesPerReport);
  const std::uint64_t elapsed = nowMs - _LastReportMs.exchange(nowMs);
  // A hundred pictures within one millisecond: reported as if that millisecond had passed.
  const std::uint64_t rate = kFramesPerReport * 1000ULL / std::max<std::uint64_t>(elapsed, 1);
  return std::to_string(nowMs) + ", " + std::to_string(rate) + "\n";
}

FrameRateReport& FrameRateReport::Process() {
  static FrameRateReport report;
  return report;
}
