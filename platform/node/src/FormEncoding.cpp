/*
 * Percent-encodes and decodes application/x-www-form-urlencoded fields.
 */
#include "FormEncoding.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace Vorn {

namespace {

std::optional<std::string> DecodeField(std::string_view text) {
  std::string decoded;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '+') {
      decoded += ' ';
    } else if (text[at] != '%') {
      decoded += text[at];
    } else {
      unsigned value = 0;
      // Needs two characters after '%': for "%4" at the end, at+2 equals size, so the field fails.
      if (at + 2 >= text.size()) return std::nullopt;
      const char* first = text.data() + at + 1;
      const auto [end, error] = std::from_chars(first, first + 2, value, 16);
      // Both characters must be hex digits; "%4G" stops at 'G' and fails.
      if (error != std::errc() || end != first + 2) return std::nullopt;
      decoded += static_cast<char>(value);
      at += 2;
    }
  }
  return decoded;
}

}  // namespace

std::string EncodeFormField(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Only RFC 3986 unreserved characters pass through, so a space becomes "%20", not '+'.
    if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    }
  }
  return encoded;
}

std::map<std::string, std::string> DecodeForm(std::string_view form) {
  std::map<std::string, std::string> fields;
  while (!form.empty()) {
    // Without '&', find yields npos and min clamps it to the whole remainder.
    const size_t end = std::min(form.find('&'), form.size());
    const std::string_view pair = form.substr(0, end);
    // Stepping past the '&' is clamped, so the last pair empties form and ends the loop.
    form.remove_prefix(std::min(end + 1, form.size()));
    const size_t equals = pair.find('=');
    // A pair without '=' is skipped, and so is one whose name or value fails to decode.
    if (equals == std::string_view::npos) continue;
    auto name = DecodeField(pair.substr(0, equals));
    auto value = DecodeField(pair.substr(equals + 1));
    // For a name given twice, the last value wins.
    if (name && value) fields.insert_or_assign(std::move(*name), std::move(*value));
  }
  return fields;
}

}  // namespace Vorn
