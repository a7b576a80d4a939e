#pragma once

#include <chrono>
#include <cstdint>

// Time stamps the service receives: wall-clock milliseconds since 1970-01-01 00:00 UTC.
inline std::uint64_t WallClockMilliseconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}
