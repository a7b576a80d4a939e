#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// krostream-service started by the app for itself: on a free loopback port, with its state
// (its certificate) in a folder of the user's, stopped with SIGTERM when the launcher goes.
class ServiceLauncher {
 public:
  ServiceLauncher() = default;
  ServiceLauncher(const ServiceLauncher&) = delete;
  ServiceLauncher& operator=(const ServiceLauncher&) = delete;
  ~ServiceLauncher();

  // Starts the service program found next to this program (or at $KROSTREAM_SERVICE) with the
  // extra options, waits until it listens (at most timeoutSeconds), and lets this process trust
  // its certificate. False with a readable reason in error.
  bool Start(const std::vector<std::string>& options, int timeoutSeconds, std::string& error);
  const std::string& GetUrl() const { return url_; }
  void Stop();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string url_;
};
