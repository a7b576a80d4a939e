/*
 * Reads a new password from standard input. When that is a terminal, echo is turned off and a
 * second entry must confirm it; otherwise it is a single line.
 */
#include "PasswordPrompt.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace Service {

namespace {

bool ReadLine(std::string& line) {
  if (!std::getline(std::cin, line)) return false;
  // A line piped as "secret\r\n" arrives as "secret\r" and is kept as "secret".
  if (line.ends_with('\r')) line.pop_back();
  return true;
}

// The terminal is given its echo back whatever happens to the line.
bool ReadWithoutEcho(const char* prompt, std::string& line) {
  std::fprintf(stderr, "%s", prompt);
  std::fflush(stderr);
  termios saved{};
  const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios silent = saved;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also drops anything typed before the prompt, so stray input cannot become the
    // password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  }
  const bool read = ReadLine(line);
  if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  // The user's Enter was not echoed, so without this the next output would continue on the
  // prompt's line.
  std::fprintf(stderr, "\n");
  return read;
}

}  // namespace

bool ReadNewPassword(std::string& password, std::string& error) {
  if (!isatty(STDIN_FILENO)) {
    if (!ReadLine(password) || password.empty()) {
      error = "no password on standard input";
      return false;
    }
    return true;
  }
  std::string again;
  if (!ReadWithoutEcho("Password: ", password) || password.empty()) {
    error = "no password given";
    return false;
  }
  if (!ReadWithoutEcho("Password again: ", again) || again != password) {
    error = "the passwords differ";
    return false;
  }
  return true;
}

}  // namespace Service
