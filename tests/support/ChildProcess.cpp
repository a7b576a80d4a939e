/*
 * Runs a program with posix_spawn, sending its standard output, and on request its standard error,
 * into a pipe whose read end the object keeps, and reads that pipe only when asked. ReadSome is
 * the single reader: it appends each chunk both to received_, which WaitForLineStartingWith
 * consumes line by line, and to transcript_, which keeps everything for Transcript. Stop reaps the
 * child with waitpid and resets pid_, so later calls, and the destructor's Kill, do nothing.
 */
#include "ChildProcess.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace TestSupport {

// The child's copies of both pipe ends are closed after dup2 and the parent closes the write end
// after spawning, so once the child ends no writer is left and read returns 0, which ReadSome
// reports as the end.
ChildProcess::ChildProcess(const std::vector<std::string>& arguments, bool standardError) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    ADD_FAILURE() << "no pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  if (standardError) posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // argv points into the strings of arguments, which outlive the call; argv[0] is used as the path
  // as given, since posix_spawn does not search PATH.
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "cannot start " << arguments[0];
    // With pid_ at -1, Stop returns -1 without signalling; the read end is still kept, and reading
    // it ends at once because no writer remains.
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  output_ = pipeEnds[0];
}

ChildProcess::~ChildProcess() {
  Kill();
  if (output_ >= 0) close(output_);
}

// A line that only starts with line, such as "joined twice" when waiting for "joined", is consumed
// and skipped; each round passes the whole timeout again.
bool ChildProcess::WaitForLine(const std::string& line, std::chrono::milliseconds timeout) {
  for (;;) {
    const std::string got = WaitForLineStartingWith(line, timeout);
    if (got.empty()) return false;
    if (got == line) return true;
  }
}

std::string ChildProcess::WaitForLineStartingWith(const std::string& prefix,
                                                  std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Whole lines already buffered are looked at before reading more; a last line without its "\n"
    // stays in received_ until the rest arrives.
    for (size_t end = received_.find('\n'); end != std::string::npos; end = received_.find('\n')) {
      const std::string got = received_.substr(0, end);
      received_.erase(0, end + 1);
      if (got.rfind(prefix, 0) == 0) return got;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadSome(left)) return {};
  }
}

std::string ChildProcess::Transcript(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadSome(left)) return transcript_;
  }
}

bool ChildProcess::ReadSome(std::chrono::milliseconds timeout) {
  pollfd readable{output_, POLLIN, 0};
  // poll gets the time left in milliseconds; a timeout or an error gives false, while the end of
  // the pipe makes poll return and read give 0.
  if (poll(&readable, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char buffer[256];
  const ssize_t read = ::read(output_, buffer, sizeof buffer);
  if (read <= 0) return false;
  received_.append(buffer, static_cast<size_t>(read));
  transcript_.append(buffer, static_cast<size_t>(read));
  return true;
}

void ChildProcess::Kill() {
  Stop(SIGKILL);
}

// waitpid blocks until the child ends, so with a signal the program catches and survives this call
// waits for as long as the program runs.
int ChildProcess::Stop(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

}  // namespace TestSupport
