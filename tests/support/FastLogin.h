#pragma once

#include "Vorn/LoginService.h"

namespace TestSupport {

// scrypt at a cost next to nothing: tests check what is done with hashes, not their strength.
inline constexpr Vorn::PasswordCost kFastPasswordCost{16, 1, 1};

// settings, with hashes made at that cost.
inline Vorn::LoginService::Settings FastLogin(Vorn::LoginService::Settings settings = {}) {
  settings.passwordCost = kFastPasswordCost;
  return settings;
}

}  // namespace TestSupport
