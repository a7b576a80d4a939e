/*
 * Reads and writes the file of logins and password hashes. Read parses every line into a fresh map
 * and hands it over only when all lines pass, so a bad file leaves users untouched. Write reads
 * the current lines, then replaces or appends the login's line. It writes the whole text to a
 * temporary file beside path, syncs it and renames it over path.
 */
#include "UsersFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "PasswordHash.h"

namespace Vorn::UsersFile {

namespace {

bool IsComment(const std::string& line) {
  return line.empty() || line.starts_with('#');
}

// Lines without their line ends.
bool ReadLines(const std::string& path, std::vector<std::string>& lines, std::string& error) {
  std::ifstream file(path);
  if (!file) {
    error = "cannot read " + path;
    return false;
  }
  for (std::string line; std::getline(file, line);) {
    // Lines ending in CRLF lose the carriage return, so such files read the same as LF ones.
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(std::move(line));
  }
  if (file.bad()) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

}  // namespace

HRESULT Read(const std::string& path, std::map<std::string, std::string>& users,
             std::string& error) {
  std::vector<std::string> lines;
  if (!ReadLines(path, lines, error)) return E_INVALIDARG;
  std::map<std::string, std::string> read;
  for (size_t index = 0; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    if (IsComment(line)) continue;
    const std::string where = path + " line " + std::to_string(index + 1) + ": ";
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) {
      error = where + "not \"login:hash\"";
      return E_INVALIDARG;
    }
    const std::string login = line.substr(0, colon);
    const std::string hash = line.substr(colon + 1);
    if (!PasswordHash::IsWellFormed(hash)) {
      error = where + "\"" + login + "\" has no password hash (plain passwords are refused); " +
              "set it with: krostream-service --add-user " + login + " --users " + path;
      return E_INVALIDARG;
    }
    // A login listed twice keeps its last hash.
    read.insert_or_assign(login, hash);
  }
  users = std::move(read);
  return S_OK;
}

HRESULT Write(const std::string& path, const std::string& login, const std::string& hash,
              std::string& error) {
  if (login.empty() || login.find_first_of(":\r\n") != std::string::npos) {
    error = "a login must be neither empty nor hold a colon or a line break";
    return E_INVALIDARG;
  }
  std::vector<std::string> lines;
  // A missing file starts empty; one that exists but cannot be read stops the write.
  if (std::filesystem::exists(path) && !ReadLines(path, lines, error)) return E_FAIL;
  const std::string line = login + ":" + hash;
  bool replaced = false;
  for (std::string& existing : lines) {
    // Every uncommented line for this login is replaced; the colon in the prefix keeps "bob" from
    // matching "bobby:".
    if (!IsComment(existing) && existing.starts_with(login + ":")) {
      existing = line;
      replaced = true;
    }
  }
  if (!replaced) lines.push_back(line);
  std::string text;
  for (const std::string& each : lines) text += each + "\n";

  std::string temporary = path + ".XXXXXX";
  const int file = mkstemp(temporary.data());  // mode 0600
  if (file < 0) {
    error = "cannot write beside " + path + ": " + std::strerror(errno);
    return E_FAIL;
  }
  bool written = true;
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t wrote = ::write(file, text.data() + done, text.size() - done);
    // A write interrupted by a signal is retried; a zero or negative count otherwise ends the loop
    // as a failure.
    if (wrote < 0 && errno == EINTR) continue;
    written = wrote > 0;
    if (written) done += static_cast<size_t>(wrote);
  }
  written = written && fsync(file) == 0;
  // close runs even after a failed write or sync.
  written = close(file) == 0 && written;
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    // On any failure the temporary file is removed and path keeps its old contents.
    std::remove(temporary.c_str());
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace Vorn::UsersFile
