// The headless tour of krostream-view, run as a user runs it, against the service it starts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ChildProcess.h"
#include "TwoBoxesModel.h"

namespace {

// Runs the tour into a fresh folder; its exit status, and the folder.
int RunTour(const std::vector<std::string>& options, std::string& out) {
  // mkdtemp replaces the trailing XXXXXX in place, which is why the template is a writable array.
  char folder[] = "/tmp/krostream-tour-XXXXXX";
  if (mkdtemp(folder) == nullptr) return -1;
  out = folder;
  // With no DISPLAY the tour cannot reach a window system, so it runs fully headless.
  unsetenv("DISPLAY");
  std::vector<std::string> arguments{KROSTREAM_VIEW, "--headless", "--size",
                                     "320x240",      "--out",      out};
  arguments.insert(arguments.end(), options.begin(), options.end());
  TestSupport::ChildProcess tour(arguments);
  // The tour prints this line once its files are written; if it does not appear within three
  // minutes, the run counts as failed with -1.
  if (tour.WaitForLineStartingWith("screenshots and report: ", std::chrono::minutes(3)).empty()) {
    return -1;
  }
  return tour.Stop(0);
}

// The index of each step in this list is the one the tests use: 1 is the orbit, 2 the pick, 5 the
// rubber band.
const std::vector<std::string> kSteps{
    "connect",         "orbit 360 degrees",  "pick the centre and highlight", "hide it",
    "show all",        "rubber-band select", "play the exploded view",        "pause it",
    "step to a frame", "capture a PNG"};

// Every step succeeded, with its figures and screenshot, and the captured picture is a PNG.
void ExpectEveryStepDone(const nlohmann::json& report, const std::string& out) {
  const std::vector<std::string>& expected = kSteps;
  // Stops this check if the count differs, since the loop below indexes report steps by the
  // expected ones.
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
  std::ifstream capture(out + "/capture.png", std::ios::binary);
  std::string signature(8, '\0');
  capture.read(signature.data(), 8);
  // The first 8 bytes must be the standard PNG file signature; the length is given explicitly so
  // all 8 bytes are compared.
  EXPECT_EQ(signature, std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST(TourTest, EveryStepIsDoneTimedAndWrittenDown) {
  std::string out;
  const int status = RunTour({"--orbit-steps", "4"}, out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const nlohmann::json report = nlohmann::json::parse(std::ifstream(out + "/report.json"));
  EXPECT_GT(report["framesReceived"].get<unsigned>(), 0u);
  EXPECT_GT(report["framesPerSecond"].get<double>(), 0.0);
  ExpectEveryStepDone(report, out);
  // With --orbit-steps 4 the orbit step must record exactly four latencies.
  EXPECT_EQ(report["steps"][1]["latenciesMs"].size(), 4u) << "one request per orbit step";
  EXPECT_FALSE(report["steps"][2]["selection"].empty()) << "the centre shows the engine";
  EXPECT_FALSE(report["steps"][5]["selection"].empty());
  std::stringstream markdown;
  markdown << std::ifstream(out + "/report.md").rdbuf();
  // The markdown report writes each step as a table row with its status.
  EXPECT_NE(markdown.str().find("| rubber-band select | done |"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(out + "/latencies.svg"));
  std::filesystem::remove_all(out);
}

// The video transports take the same tour.
TEST(TourTest, TheTourGoesTheSameWayOverVideo) {
  struct Transport {
    const char* type;
    const char* sessionType;
  };
  // Each transport runs a full tour of its own into a separate folder, with two orbit steps to
  // keep it short.
  for (const Transport transport : {Transport{"h264", "H.264 video"},
                                    Transport{"webrtc", "WebRTC video"}}) {
    SCOPED_TRACE(transport.type);
    std::string out;
    const int status = RunTour({"--type", transport.type, "--orbit-steps", "2"}, out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const nlohmann::json report = nlohmann::json::parse(std::ifstream(out + "/report.json"));
    // The report names the session type, showing that the requested transport was really used.
    EXPECT_EQ(report["sessionType"], transport.sessionType);
    ExpectEveryStepDone(report, out);
    std::filesystem::remove_all(out);
  }
}

// Between the two boxes the centre shows nothing: that step fails with its reason, the others
// still run, and the exit status says that one failed.
TEST(TourTest, AFailedStepIsReportedWithItsReasonAndTheTourGoesOn) {
  std::string out;
  const int status = RunTour({"--model", TwoBoxesModel(), "--orbit-steps", "2"}, out);
  // Exit status 1 means at least one step failed, while the tour itself still finished and wrote
  // its report.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  const nlohmann::json report = nlohmann::json::parse(std::ifstream(out + "/report.json"));
  // All steps are still reported, which shows the tour went on past the failed pick.
  ASSERT_EQ(report["steps"].size(), kSteps.size());
  const auto& pick = report["steps"][2];
  EXPECT_FALSE(pick["succeeded"].get<bool>());
  EXPECT_EQ(pick["reason"], "nothing was selected");
  EXPECT_TRUE(report["steps"][5]["succeeded"].get<bool>()) << "the rubber band still selects";
  std::stringstream markdown;
  markdown << std::ifstream(out + "/report.md").rdbuf();
  // The markdown report carries the failure reason as well as the JSON report.
  EXPECT_NE(markdown.str().find("failed: nothing was selected"), std::string::npos);
  std::filesystem::remove_all(out);
}

}  // namespace
