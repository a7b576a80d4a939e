#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"

// The real krostream-service in a process of its own, on a free loopback port, with its
// certificate made in a folder of the test's; the test process trusts it. With standardError,
// what it writes there is read with its output. listen: where, "127.0.0.1:0" taking a free port.
class ServiceProcess {
 public:
  explicit ServiceProcess(std::vector<std::string> options = {}, bool standardError = false,
                          const std::string& listen = "127.0.0.1:0")
      : process_(Arguments(options, listen), standardError) {
    const std::string trust =
        process_.WaitForLineStartingWith("trust its certificate: export VORN_CA_FILE=");
    EXPECT_FALSE(trust.empty()) << "the service did not say what to trust";
    if (!trust.empty()) setenv("VORN_CA_FILE", trust.substr(trust.find('=') + 1).c_str(), 1);
    const std::string listening = process_.WaitForLineStartingWith("listening on ");
    EXPECT_FALSE(listening.empty()) << "the service did not start";
    if (!listening.empty()) url_ = listening.substr(std::string("listening on ").size());
  }

  const std::string& Url() const { return url_; }
  // The port of Url(), "wss://host:port/path", for a service to come at the same address.
  std::string Port() const {
    const std::size_t colon = url_.rfind(':');
    return url_.substr(colon + 1, url_.find('/', colon) - colon - 1);
  }
  TestSupport::ChildProcess& Process() { return process_; }

 private:
  static std::vector<std::string> Arguments(std::vector<std::string> options,
                                            const std::string& listen) {
    static const std::string state = [] {
      char folder[] = "/tmp/krostream-service-state-XXXXXX";
      if (!mkdtemp(folder)) return std::string("/tmp");
      static const std::string made = folder;
      std::atexit([] { std::filesystem::remove_all(made); });
      return made;
    }();
    std::vector<std::string> arguments{
        KROSTREAM_SERVICE, "--listen", listen, "--state", state, "--linger", "0.5"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return arguments;
  }

  TestSupport::ChildProcess process_;
  std::string url_;
};
