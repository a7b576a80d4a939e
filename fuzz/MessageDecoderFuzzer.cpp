// Feeds arbitrary bytes to the node protocol's message decoder, as a peer could send them. What
// decodes must encode again and decode to the same message.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <vector>

#include "Vorn/MessageCodec.h"

namespace {

// Whether a record holds a NaN anywhere, its nested records included.
bool HoldsNaN(const VOZ::Parameters& record) {
  return std::ranges::any_of(record.GetEntries(), [](const VOZ::Parameters::Entry& entry) {
    return std::visit(
        [](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_floating_point_v<T>) {
            return std::isnan(value);
          } else if constexpr (std::is_same_v<T, std::vector<double>>) {
            return std::ranges::any_of(value, [](double number) { return std::isnan(number); });
          } else if constexpr (std::is_same_v<T, VOZ::RecordValue>) {
            return value.record && HoldsNaN(*value.record);
          } else if constexpr (std::is_same_v<T, VOZ::RecordArrayValue>) {
            return std::ranges::any_of(value.records, [](const auto& nested) {
              return nested && HoldsNaN(*nested);
            });
          } else {
            return false;
          }
        },
        entry.second);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = std::make_shared<const std::vector<unsigned char>>(data, data + size);
  Vorn::Message message;
  if (FAILED(Vorn::DecodeMessage(bytes, message))) return 0;
  auto encoded = std::make_shared<std::vector<unsigned char>>();
  if (FAILED(Vorn::EncodeMessage(message, *encoded))) std::abort();
  Vorn::Message again;
  if (FAILED(Vorn::DecodeMessage(encoded, again))) std::abort();
  if (again == message) return 0;
  // A NaN is unequal to itself, so a message holding one never compares equal: it round-trips
  // when encoding what came back gives the same bytes again.
  std::vector<unsigned char> reencoded;
  if (!HoldsNaN(message.record) || FAILED(Vorn::EncodeMessage(again, reencoded)) ||
      reencoded != *encoded) {
    std::abort();
  }
  return 0;
}
