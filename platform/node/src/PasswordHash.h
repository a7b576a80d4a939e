#pragma once

#include <string>

#include "KROResult.h"
#include "Vorn/LoginService.h"

// Passwords kept as "scrypt$N$r$p$SALT$HASH": scrypt (OpenSSL) of the password with a random
// 16-byte salt, 32 bytes out, salt and hash in base64. The cost travels with each hash, so a
// stronger default never invalidates older lines.
namespace Vorn::PasswordHash {

// E_FAIL when OpenSSL has no randomness or refuses the cost.
HRESULT Make(const std::string& password, const PasswordCost& cost, std::string& encoded);
// Whether encoded is such a hash, with a cost scrypt accepts.
bool IsWellFormed(const std::string& encoded);
// S_OK when encoded is the hash of password, E_ACCESSDENIED otherwise (also when not well formed).
HRESULT Check(const std::string& password, const std::string& encoded);

}  // namespace Vorn::PasswordHash
