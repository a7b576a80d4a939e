/*
 * Makes and checks password lines of the form scheme$N$r$p$salt$hash. Make draws a salt, derives
 * with the caller's cost and joins the fields. Check and IsWellFormed both go through Parse, which
 * splits the line, decodes each field and refuses costs over the memory bound before anything is
 * derived. Check then derives again with the cost and salt stored in the line and compares the two
 * hashes in constant time.
 */
#include "PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Vorn::PasswordHash {

namespace {

constexpr std::string_view kScheme = "scrypt";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// What one check may take, whatever a users file asks: above the default cost's 32 MiB.
constexpr std::uint64_t kMaxMemory = 256ull << 20;

using Bytes = std::vector<unsigned char>;

struct Parsed {
  PasswordCost cost;
  Bytes salt;
  Bytes hash;
};

std::string EncodeBase64(const Bytes& bytes) {
  // Base64 takes 4 characters for each started group of 3 bytes, plus one byte for the NUL that
  // EVP_EncodeBlock writes: 16 salt bytes fill 24 characters of a 25-byte buffer, and the resize
  // then drops the NUL.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(written));
  return text;
}

bool DecodeBase64(std::string_view text, Bytes& bytes) {
  if (text.empty() || text.size() % 4 != 0) return false;
  bytes.resize(text.size() / 4 * 3);
  const int decoded =
      EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
  if (decoded < 0) return false;
  // EVP_DecodeBlock counts the bytes of the padding too.
  size_t padding = 0;
  while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
  // A 24-character salt decodes to 18 bytes, two of them counted from '==', which leaves 16; a
  // 44-character hash gives 33 less one, so 32.
  bytes.resize(static_cast<size_t>(decoded) - padding);
  return true;
}

bool Derive(const std::string& password, const PasswordCost& cost, const Bytes& salt, Bytes& hash) {
  hash.assign(kHashBytes, 0);
  // kMaxMemory is passed as OpenSSL's memory limit, so a cost that needs more makes the derivation
  // fail instead of allocating.
  return EVP_PBE_scrypt(password.data(), password.size(), salt.data(), salt.size(), cost.n, cost.r,
                        cost.p, kMaxMemory, hash.data(), hash.size()) == 1;
}

bool ParseNumber(std::string_view text, std::uint64_t& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Rejects empty text, signs and trailing characters, so "08x" fails while "08" gives 8.
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// scrypt's own rules for its cost, and the memory bound of a check (128 r N bytes, and 128 r p).
bool IsAffordable(const PasswordCost& cost) {
  // r >= 1 is tested before r divides the bounds. For example, N = 32768 with r = 8 needs 32 MiB,
  // and with r = 8 the bound lets N go up to 256 MiB / 128 / 8 = 262144.
  return cost.n > 1 && (cost.n & (cost.n - 1)) == 0 && cost.r >= 1 && cost.p >= 1 &&
         cost.r <= kMaxMemory / 128 && cost.n <= kMaxMemory / 128 / cost.r &&
         cost.p <= kMaxMemory / 128 / cost.r;
}

bool Parse(std::string_view encoded, Parsed& parsed) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t dollar = encoded.find('$', start);
    // For the last field, dollar is npos, so the count overshoots and substr takes the rest. A
    // line with an extra '$' yields more than six fields and is refused.
    fields.push_back(encoded.substr(start, dollar - start));
    if (dollar == std::string_view::npos) break;
    start = dollar + 1;
  }
  return fields.size() == 6 && fields[0] == kScheme && ParseNumber(fields[1], parsed.cost.n) &&
         ParseNumber(fields[2], parsed.cost.r) && ParseNumber(fields[3], parsed.cost.p) &&
         DecodeBase64(fields[4], parsed.salt) && DecodeBase64(fields[5], parsed.hash) &&
         parsed.hash.size() == kHashBytes && IsAffordable(parsed.cost);
}

}  // namespace

HRESULT Make(const std::string& password, const PasswordCost& cost, std::string& encoded) {
  Bytes salt(kSaltBytes);
  Bytes hash;
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1 ||
      !Derive(password, cost, salt, hash)) {
    return E_FAIL;
  }
  encoded = std::string(kScheme) + "$" + std::to_string(cost.n) + "$" + std::to_string(cost.r) +
            "$" + std::to_string(cost.p) + "$" + EncodeBase64(salt) + "$" + EncodeBase64(hash);
  return S_OK;
}

bool IsWellFormed(const std::string& encoded) {
  Parsed parsed;
  return Parse(encoded, parsed);
}

HRESULT Check(const std::string& password, const std::string& encoded) {
  Parsed parsed;
  Bytes hash;
  // A malformed line gets the same denial as a wrong password.
  if (!Parse(encoded, parsed) || !Derive(password, parsed.cost, parsed.salt, hash)) {
    return E_ACCESSDENIED;
  }
  return CRYPTO_memcmp(hash.data(), parsed.hash.data(), kHashBytes) == 0 ? S_OK : E_ACCESSDENIED;
}

}  // namespace Vorn::PasswordHash
