#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace TestSupport {

// A program run by a test, whose standard output the test reads line by line. Killed with
// SIGKILL, if still running, when it goes.
class ChildProcess {
 public:
  // arguments[0] is the program's path; with standardError, what the program writes there is
  // read as its output too. Fails the test when it cannot start.
  explicit ChildProcess(const std::vector<std::string>& arguments, bool standardError = false);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Reads lines until one is line; false when the program ended or timeout passed first.
  bool WaitForLine(const std::string& line,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Reads lines until one starts with prefix and returns it; empty when the program ended or
  // timeout passed first.
  std::string WaitForLineStartingWith(const std::string& prefix,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // All the program wrote, read to its end (once it ended) or until timeout passed.
  std::string Transcript(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // SIGKILL, then waits for the end.
  void Kill();
  pid_t GetPid() const { return pid_; }
  // Sends signal, then waits for the end: the exit status as waitpid gives it, -1 if not running.
  int Stop(int signal);

 private:
  // Appends what the program writes within timeout; false at its end or when nothing came.
  bool ReadSome(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int output_ = -1;
  std::string received_;  // not yet looked at
  std::string transcript_;
};

}  // namespace TestSupport
