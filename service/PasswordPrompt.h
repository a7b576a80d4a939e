#pragma once

#include <string>

namespace Service {

// A password from the terminal, asked twice without echo, when standard input is one; otherwise
// the first line of standard input. False when none was given, or the two differ; error says why.
bool ReadNewPassword(std::string& password, std::string& error);

}  // namespace Service
