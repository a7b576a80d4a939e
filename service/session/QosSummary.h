#pragma once

#include <cstdint>
#include <string>

namespace Service {

// One log line for a batch of a viewer's streaming samples ("clientStat" of "pixSendQoS", a JSON
// object with a member per decoded frame): how many, how long they took to decode, the rate, the
// network's share of the interval, how long calls took to show, how many frames were dropped.
// False with the reason in error when the text is not a batch of count such samples.
bool SummarizeQos(std::uint16_t count, const std::string& json, std::string& line,
                  std::string& error);

}  // namespace Service
