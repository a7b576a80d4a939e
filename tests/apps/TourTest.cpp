// The headless tour of krostream-view, run as a user runs it, against the service it starts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ChildProcess.h"

namespace {

TEST(TourTest, EveryStepIsDoneTimedAndWrittenDown) {
  char folder[] = "/tmp/krostream-tour-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string out = folder;
  unsetenv("DISPLAY");
  TestSupport::ChildProcess tour(
      {KROSTREAM_VIEW, "--headless", "--size", "320x240", "--out", out, "--orbit-steps", "4"});
  ASSERT_FALSE(
      tour.WaitForLineStartingWith("screenshots and report: ", std::chrono::minutes(3)).empty());
  const int status = tour.Stop(0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const nlohmann::json report = nlohmann::json::parse(std::ifstream(out + "/report.json"));
  EXPECT_GT(report["framesReceived"].get<unsigned>(), 0u);
  EXPECT_GT(report["framesPerSecond"].get<double>(), 0.0);
  const std::vector<std::string> expected{
      "connect", "orbit 360 degrees", "pick the centre and highlight",
      "hide it", "show all",          "rubber-band select"};
  ASSERT_EQ(report["steps"].size(), expected.size());
  for (size_t index = 0; index < expected.size(); ++index) {
    const auto& step = report["steps"][index];
    SCOPED_TRACE(expected[index]);
    EXPECT_EQ(step["name"], expected[index]);
    EXPECT_TRUE(step["succeeded"].get<bool>()) << step["reason"];
    EXPECT_FALSE(step["latenciesMs"].empty());
    EXPECT_GT(step["medianMs"].get<double>(), 0.0);
    EXPECT_TRUE(std::filesystem::exists(out + "/" + step["screenshot"].get<std::string>()));
  }
  EXPECT_EQ(report["steps"][1]["latenciesMs"].size(), 4u) << "one request per orbit step";
  EXPECT_FALSE(report["steps"][2]["selection"].empty()) << "the centre shows the engine";
  EXPECT_FALSE(report["steps"][5]["selection"].empty());
  std::stringstream markdown;
  markdown << std::ifstream(out + "/report.md").rdbuf();
  EXPECT_NE(markdown.str().find("| rubber-band select | done |"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(out + "/latencies.svg"));
  std::filesystem::remove_all(out);
}

}  // namespace
