// Feeds arbitrary bytes to the node protocol's message decoder, as a peer could send them. What
// decodes must encode again and decode to the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Vorn/MessageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = std::make_shared<const std::vector<unsigned char>>(data, data + size);
  Vorn::Message message;
  if (FAILED(Vorn::DecodeMessage(bytes, message))) return 0;
  std::vector<unsigned char> encoded;
  if (FAILED(Vorn::EncodeMessage(message, encoded))) std::abort();
  Vorn::Message again;
  if (FAILED(Vorn::DecodeMessage(
          std::make_shared<const std::vector<unsigned char>>(std::move(encoded)), again)) ||
      !(again == message)) {
    std::abort();
  }
  return 0;
}
