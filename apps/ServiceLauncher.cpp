/*
 * Runs the service program as a child process on a loopback address, reads its standard output
 * until it announces its URL, and ends it with SIGTERM. Start finds the program, spawns it with
 * stdout redirected into a pipe, then parses whole lines. A certificate line sets an environment
 * variable for this process, and a "listening on " line fills url_ and ends the wait. Stop kills
 * and reaps the child and closes the pipe. The destructor runs it too. It does nothing once pid_
 * and output_ are -1.
 */
#include "ServiceLauncher.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace {

// The environment variable wins when it is set and not empty. Otherwise the program is looked for
// beside this executable, found through /proc/self/exe, or in the current directory when that link
// cannot be read.
std::string ServiceProgram() {
  if (const char* chosen = std::getenv("KROSTREAM_SERVICE"); chosen && *chosen) return chosen;
  std::error_code failed;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", failed);
  return (failed ? std::filesystem::path(".") : self.parent_path()) / "krostream-service";
}

}  // namespace

ServiceLauncher::~ServiceLauncher() {
  Stop();
}

bool ServiceLauncher::Start(const std::vector<std::string>& options, int timeoutSeconds,
                            std::string& error) {
  const std::string program = ServiceProgram();
  if (access(program.c_str(), X_OK) != 0) {
    error = "cannot run " + program + " (build it, or name it in KROSTREAM_SERVICE)";
    return false;
  }
  // Port 0 lets the system pick a free port. The real address is learnt only from the child's
  // output.
  std::vector<std::string> arguments{program, "--listen", "127.0.0.1:0"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  std::vector<char*> argv;
  // argv points into the strings of arguments, which must outlive posix_spawn.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    error = "no pipe to read the service's output";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, stdout becomes the pipe's write end and both original ends are closed, so stdout
  // is the only write end the child holds.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write end lets read return 0 once the child exits, instead of waiting on
  // the parent's own copy.
  close(pipeEnds[1]);
  // Kept even when the spawn fails, so Stop or the destructor closes it.
  output_ = pipeEnds[0];
  if (spawned != 0) {
    pid_ = -1;
    error = "cannot start " + program;
    return false;
  }

  // Its first lines say what to trust and where it listens.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  std::string received;
  while (url_.empty()) {
    // Only complete lines are handled. A partial line stays in received until its newline arrives.
    for (size_t end = received.find('\n'); end != std::string::npos; end = received.find('\n')) {
      const std::string line = received.substr(0, end);
      received.erase(0, end + 1);
      const std::string trust = "trust its certificate: export VORN_CA_FILE=";
      if (line.rfind(trust, 0) == 0) setenv("VORN_CA_FILE", line.substr(trust.size()).c_str(), 1);
      // 13 is the length of "listening on ".
      if (line.rfind("listening on ", 0) == 0) url_ = line.substr(13);
    }
    if (!url_.empty()) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{output_, POLLIN, 0};
    char buffer[512];
    // Poll runs only while time is left. A result of 0 or less covers the deadline passing, a poll
    // error, and end of file after the child exited.
    const ssize_t read = left.count() > 0 && poll(&readable, 1, static_cast<int>(left.count())) > 0
                             ? ::read(output_, buffer, sizeof buffer)
                             : -1;
    if (read <= 0) {
      error = program + " did not start listening (see its messages above)";
      Stop();
      return false;
    }
    received.append(buffer, static_cast<size_t>(read));
  }
  return true;
}

void ServiceLauncher::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  if (output_ >= 0) {
    close(output_);
    output_ = -1;
  }
}
