// krostream-view's window on a display server of the test's own, driven by synthetic input that
// takes the path of a user's: the service it starts renders the engine, a right drag orbits it.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ServiceProcess.h"
#include "TwoBoxesModel.h"

namespace {

const char* const kEngine =
    "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  const std::uint8_t* At(std::size_t pixel) const { return &rgba[pixel * 4]; }
  std::size_t Pixels() const { return rgba.size() / 4; }
};

Picture ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return {};
  }
  return {static_cast<int>(image.width), static_cast<int>(image.height), std::move(rgba)};
}

// More than JPEG's noise apart.
bool Differ(const std::uint8_t* a, const std::uint8_t* b) {
  for (int channel = 0; channel < 3; ++channel) {
    if (std::abs(a[channel] - b[channel]) > 24) return true;
  }
  return false;
}

// The background is a vertical gradient: what differs from the start of its row is the model.
double ShareOfModel(const Picture& picture) {
  std::size_t differing = 0;
  for (std::size_t pixel = 0; pixel < picture.Pixels(); ++pixel) {
    const std::size_t rowStart = pixel - pixel % static_cast<std::size_t>(picture.width);
    differing += Differ(picture.At(pixel), picture.At(rowStart));
  }
  return static_cast<double>(differing) / static_cast<double>(picture.Pixels());
}

double ShareDiffering(const Picture& a, const Picture& b) {
  std::size_t differing = 0;
  for (std::size_t pixel = 0; pixel < a.Pixels(); ++pixel) {
    differing += Differ(a.At(pixel), b.At(pixel));
  }
  return static_cast<double>(differing) / static_cast<double>(a.Pixels());
}

// Xvfb on the first free display, which it names on its standard output.
class DisplayServer {
 public:
  DisplayServer()
      : xvfb_({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten",
               "tcp"}) {
    const std::string number = xvfb_.WaitForLineStartingWith("", std::chrono::seconds(30));
    if (!number.empty()) display_ = ":" + number;
  }
  ~DisplayServer() { xvfb_.Stop(SIGTERM); }
  const std::string& Display() const { return display_; }

 private:
  TestSupport::ChildProcess xvfb_;
  std::string display_;
};

void UseDisplay(const DisplayServer& server) {
  setenv("DISPLAY", server.Display().c_str(), 1);
  // Xvfb has no GPU: SDL draws into the window's own pixels, without the OpenGL probe it would
  // otherwise make (llvmpipe beside the service's, and its leaks when SDL unloads it).
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
}

TEST(WindowAppTest, ScriptedDragOrbitsTheModelOnScreen) {
  DisplayServer server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  UseDisplay(server);
  char folder[] = "/tmp/krostream-window-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string out = folder;

  TestSupport::ChildProcess view({KROSTREAM_VIEW, "--size", "640x480", "--out", out, "--model",
                                  kEngine, "--type", "jpeg", "--script",
                                  "screenshot before.png; drag right 280,240 360,240; "
                                  "screenshot after.png; click 320,240; wait 500; quit"});
  ASSERT_TRUE(view.WaitForLine("screenshot " + out + "/after.png", std::chrono::seconds(100)));
  ASSERT_TRUE(view.WaitForLine("script: quit"));
  const int status = view.Stop(0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const Picture before = ReadPng(out + "/before.png");
  const Picture after = ReadPng(out + "/after.png");
  ASSERT_EQ(before.width, 640);
  ASSERT_EQ(before.height, 480);
  ASSERT_EQ(after.rgba.size(), before.rgba.size());
  EXPECT_GT(ShareOfModel(before), 0.05) << "the engine is on screen";
  EXPECT_GT(ShareDiffering(before, after), 0.02) << "the drag turned it";
  std::filesystem::remove_all(out);
}

// The service goes while the window shows a still view, and a new one comes at its address: the
// window notices with no call on its way, and streams again on its own.
TEST(WindowAppTest, ALostServiceIsNoticedAndTakenBackOnItsOwn) {
  DisplayServer server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  UseDisplay(server);
  const std::vector<std::string> model = {"--model", TwoBoxesModel()};
  auto service = std::make_unique<ServiceProcess>(model);
  const std::string url = service->Url();
  TestSupport::ChildProcess view({KROSTREAM_VIEW, "--service", url, "--session", "watched",
                                  "--size", "320x240", "--script", "wait 300000"});
  ASSERT_TRUE(view.WaitForLine("script: wait 300000", std::chrono::seconds(60)));

  const std::string port = service->Port();
  service->Process().Kill();
  EXPECT_EQ(view.WaitForLineStartingWith("service lost: ", std::chrono::seconds(10)),
            "service lost: " + url + "; reconnecting");
  // Attempts against nothing fail and say so.
  EXPECT_FALSE(
      view.WaitForLineStartingWith("service lost: attempt 1 failed", std::chrono::seconds(10))
          .empty());

  service = std::make_unique<ServiceProcess>(model, false, "127.0.0.1:" + port);
  ASSERT_EQ(service->Url(), url);
  // An attempt succeeds once the view's first picture from the new service came.
  EXPECT_FALSE(view.WaitForLineStartingWith("service back: reconnected to " + url,
                                            std::chrono::seconds(60))
                   .empty());
  EXPECT_FALSE(service->Process()
                   .WaitForLineStartingWith("session watched opened", std::chrono::seconds(5))
                   .empty());
}

}  // namespace
