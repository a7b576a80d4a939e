// Views of session type 4 against the real krostream-service: pictures over a WebRTC track.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KRO3DStreamingViewer.h"
#include "KROCleaner.h"
#include "KROEventLoop.h"
#include "KROGraphicWindow.h"
#include "ServiceProcess.h"
#include "TwoBoxesModel.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr unsigned kWait = 20000;
constexpr const char* kServer = "RenderServer-webrtc";

struct ViewerDeleter {
  void operator()(KRO3DStreamingViewer* viewer) const { viewer->Release(); }
};
using Viewer = std::unique_ptr<KRO3DStreamingViewer, ViewerDeleter>;

Viewer MakeViewer() {
  static KRODialog dialog("webrtc view tests");
  Viewer viewer(new KRO3DStreamingViewer(&dialog, "viewer", 0, kWidth, kHeight, 0));
  static_cast<KROGraphicWindow*>(viewer->GetSupport())->Expose();
  return viewer;
}

std::size_t ThreadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

std::size_t ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

// The local addresses (as /proc/net writes them) of every UDP socket the process `pid` holds.
std::vector<std::string> UdpAddressesOf(pid_t pid) {
  std::set<std::string> inodes;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& fd : std::filesystem::directory_iterator(fds)) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (!error && target.rfind("socket:[", 0) == 0) {
      inodes.insert(target.substr(8, target.size() - 9));
    }
  }
  std::vector<std::string> addresses;
  for (const char* table : {"udp", "udp6"}) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/net/" + table);
    std::string line;
    std::getline(file, line);  // the heading
    while (std::getline(file, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      if (inodes.contains(inode)) addresses.push_back(local);
    }
  }
  return addresses;
}

class WebRtcViewTest : public testing::Test {
 protected:
  void TearDown() override { KROCleaner::EndTransaction(); }

  HRESULT Connect(KRO3DStreamingViewer& viewer) {
    const HRESULT connected = viewer.SetConnectionParameters(
        service.Url(), {"boxes", kServer, Vis::kWebRTCSession},
        KRO3DStreamingViewer::kNoAuthentification);
    return FAILED(connected) ? connected : viewer.WaitPendingDraw(kWait, true);
  }

  ServiceProcess service{{"--model", TwoBoxesModel()}};
};

// The media travel between sockets bound to 127.0.0.1 alone, on both sides.
TEST_F(WebRtcViewTest, TheMediaTravelOnLoopbackSocketsOnly) {
  const Viewer viewer = MakeViewer();
  ASSERT_EQ(Connect(*viewer), S_OK);
  for (const pid_t pid : {getpid(), service.Process().GetPid()}) {
    SCOPED_TRACE(pid == getpid() ? "viewer" : "service");
    const std::vector<std::string> addresses = UdpAddressesOf(pid);
    EXPECT_FALSE(addresses.empty()) << "the track's socket";
    for (const std::string& address : addresses) {
      EXPECT_EQ(address.substr(0, 9), "0100007F:") << address;
    }
  }
}

// Disconnection stops the session: its threads go, and another round leaves no more behind.
TEST_F(WebRtcViewTest, DisconnectionEndsTheSessionAndItsThreads) {
  const Viewer viewer = MakeViewer();
  const auto round = [&] {
    ASSERT_EQ(Connect(*viewer), S_OK);
    viewer->DisconnectView(0);
    EXPECT_FALSE(viewer->IsViewActive(0));
  };
  round();
  const std::size_t afterOne = ThreadCount();
  round();
  round();
  // Thread pools may take a moment to let idle threads go; none may stay for good.
  KROEventLoop::Get().RunUntil([&] { return ThreadCount() <= afterOne; },
                               std::chrono::seconds(10));
  EXPECT_LE(ThreadCount(), afterOne);
}

// A view that stopped streaming keeps its session, whose pictures keep coming while another
// viewer turns the shared camera: they must not pile up.
TEST_F(WebRtcViewTest, AnInactiveViewsPicturesStayBoundedWhileTheSessionStreams) {
  const Viewer idle = MakeViewer();
  ASSERT_EQ(Connect(*idle), S_OK);
  ASSERT_EQ(idle->SetViewActivation(0, false), S_OK);
  const Viewer mover = MakeViewer();
  ASSERT_EQ(Connect(*mover), S_OK);

  KRO3DViewpoint* viewpoint = mover->GetMain3DViewpoint();
  const KROMathPoint start = viewpoint->GetOrigin();
  const auto turnFor = [&](std::chrono::seconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    for (int step = 0; std::chrono::steady_clock::now() < end; ++step) {
      viewpoint->SetOrigin({start.x + (step % 20) * 0.05, start.y, start.z});
      mover->WaitPendingDraw(kWait, false);
    }
  };
  turnFor(std::chrono::seconds(2));  // warm-up: pools and decoders reach their size
  const std::size_t before = ResidentKiB();
  turnFor(std::chrono::seconds(10));
  const std::size_t after = ResidentKiB();
  // Unbounded, a hundred 320 x 240 pictures alone would be 30 MB. AddressSanitizer's quarantine
  // keeps freed pictures resident on its own (up to 256 MB), the faster the more pictures come.
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(after, before + 8 * 1024) << before << " KiB before, " << after << " KiB after";
#else
  std::printf("%zu KiB before, %zu KiB after: not judged under AddressSanitizer\n", before, after);
#endif

  ASSERT_EQ(idle->SetViewActivation(0, true), S_OK);
  EXPECT_EQ(idle->WaitPendingDraw(kWait, true), S_OK);
}

}  // namespace
