#pragma once

#include <map>
#include <string>

#include "KROResult.h"

// A users file: one "login:HASH" a line, HASH as PasswordHash makes it; empty lines and lines
// starting with '#' are comments.
namespace Vorn::UsersFile {

// The users of the file at path, or E_INVALIDARG with an error naming the file and the first bad
// line (a plain password is refused, never quoted) and users left as they were.
HRESULT Read(const std::string& path, std::map<std::string, std::string>& users,
             std::string& error);
// Gives login the hash, in place of its line or on a line appended, keeping the other lines.
// The file is written whole beside path, mode 0600, then renamed over it, so a reader sees the
// old file or the new. E_INVALIDARG for a login that is empty or holds a colon or a line break,
// E_FAIL when the file cannot be read or written; error says why.
HRESULT Write(const std::string& path, const std::string& login, const std::string& hash,
              std::string& error);

}  // namespace Vorn::UsersFile
