// The real krostream-service failing under viewers that stream from it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KRO3DStreamingViewer.h"
#include "KROCleaner.h"
#include "KROEventLoop.h"
#include "KRO3DViewpoint.h"
#include "KROGraphicWindow.h"
#include "KROStreamingErrorEvent.h"
#include "ChildProcess.h"
#include "CuttingRelay.h"
#include "ServiceProcess.h"
#include "TwoBoxesModel.h"
#include "VisRepPath.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct ViewerDeleter {
  void operator()(KRO3DStreamingViewer* viewer) const { viewer->Release(); }
};
using Viewer = std::unique_ptr<KRO3DStreamingViewer, ViewerDeleter>;

// Keeps the error events a viewer dispatches.
class ErrorRecorder : public KROEventSubscriber {
 public:
  explicit ErrorRecorder(KRO3DStreamingViewer& viewer) {
    AddCallback(&viewer, KRO3DStreamingViewer::STREAMING_ERROR(), &ErrorRecorder::OnError, 0);
  }
  void OnError(const char*, KROBaseUnknown*, KRONotification* event, KROSubscriberData,
               KROCallbackId) {
    statuses.push_back(static_cast<KROStreamingErrorEvent*>(event)->GetErrorStatus().ToStdString());
  }
  std::vector<std::string> statuses;
};

struct Host {
  Viewer viewer;
  KROPtr<ErrorRecorder> errors;
  KRO3DStreamingViewer::NodeParams params;
};

Host MakeHost(const char* session, const char* serverName, Vis::SessionType type,
              int width = kWidth, int height = kHeight) {
  static KRODialog dialog("service fault tests");
  Viewer viewer(new KRO3DStreamingViewer(&dialog, "viewer", 0, width, height, 0));
  static_cast<KROGraphicWindow*>(viewer->GetSupport())->Expose();
  auto errors = KROPtr<ErrorRecorder>::Adopt(new ErrorRecorder(*viewer));
  return {std::move(viewer), std::move(errors), {session, serverName, type}};
}

class ServiceFaultTest : public testing::Test {
 protected:
  void TearDown() override { KROCleaner::EndTransaction(); }
  std::unique_ptr<ServiceProcess> service =
      std::make_unique<ServiceProcess>(std::vector<std::string>{"--model", TwoBoxesModel()});
};

// Four views of four kinds stream with calls on their way when the service dies: each call
// becomes an error event, waits end within their bound, and every view connects again once a
// service listens at the same address.
TEST_F(ServiceFaultTest, AKilledServiceFailsTheCallsOfEveryViewAndANewOneTakesThemBack) {
  std::vector<Host> hosts;
  hosts.push_back(MakeHost("jpeg", "RenderServer", Vis::kJpegSession));
  hosts.push_back(MakeHost("raw", "RenderServer-raw", Vis::kViewSizedRawSession));
  hosts.push_back(MakeHost("h264", "RenderServer-h264", Vis::kH264Session));
  hosts.push_back(MakeHost("self", "RenderServer-self", Vis::kSelfSizedRawSession));
  const std::string url = service->Url();
  const std::string port = service->Port();
  for (Host& host : hosts) {
    ASSERT_EQ(host.viewer->SetConnectionParameters(url, host.params,
                                                   KRO3DStreamingViewer::kNoAuthentification),
              S_OK);
  }

  // A burst of highlights per view, which the service takes one picture at a time.
  Vis::RepPath box;
  box.repIDs = {"ROOT", "BoxA"};
  for (int burst = 0; burst < 20; ++burst) {
    for (Host& host : hosts) {
      KRO3DStreamingViewer::RepPaths paths;
      paths.push_back(std::make_unique<Vis::RepPath>(box));
      ASSERT_EQ(host.viewer->Highlight(0, paths), S_OK);
    }
  }
  service->Process().Kill();

  for (Host& host : hosts) {
    SCOPED_TRACE(host.params.serverName.ToStdString());
    // Failed calls owe no picture: the wait ends at once, or at its bound.
    const HRESULT waited = host.viewer->WaitPendingDraw(2000, false);
    EXPECT_TRUE(waited == S_OK || waited == E_ABORT) << waited;
    KROEventLoop::Get().RunUntil([&] { return !host.errors->statuses.empty(); },
                                 std::chrono::seconds(10));
    EXPECT_FALSE(host.errors->statuses.empty()) << "calls on their way became error events";
  }

  service = std::make_unique<ServiceProcess>(std::vector<std::string>{"--model", TwoBoxesModel()},
                                             false, "127.0.0.1:" + port);
  ASSERT_EQ(service->Url(), url);
  for (Host& host : hosts) {
    SCOPED_TRACE(host.params.serverName.ToStdString());
    EXPECT_EQ(host.viewer->ConnectView(0, host.params), S_OK);
    EXPECT_EQ(host.viewer->WaitPendingDraw(20000, true), S_OK);
  }
}

// The connection breaks in the middle of a large picture: what came of it is never shown, waits
// end within their bound, and the view connects again.
TEST_F(ServiceFaultTest, AConnectionCutInTheMiddleOfALargePictureShowsNothingOfItAndConnectsAgain) {
  constexpr int kLargeWidth = 1920, kLargeHeight = 1080;
  constexpr std::size_t kPictureBytes = std::size_t{kLargeWidth} * kLargeHeight * 4;
  TestSupport::CuttingRelay relay(static_cast<std::uint16_t>(std::stoi(service->Port())));
  std::string url = service->Url();
  url.replace(url.rfind(':') + 1, service->Port().size(), std::to_string(relay.Port()));
  Host host = MakeHost("cut", "RenderServer-raw", Vis::kViewSizedRawSession, kLargeWidth,
                       kLargeHeight);
  ASSERT_EQ(host.viewer->SetConnectionParameters(url, host.params,
                                                 KRO3DStreamingViewer::kNoAuthentification),
            S_OK);
  ASSERT_EQ(host.viewer->WaitPendingDraw(20000, true), S_OK);
  KRO3DStreamingViewer::StreamingCounters before;
  ASSERT_EQ(host.viewer->GetStreamingCounters(0, before), S_OK);
  auto* window = static_cast<KROGraphicWindow*>(host.viewer->GetSupport());
  const std::vector<std::uint8_t> shown = window->GetFramebuffer();

  // The picture of a camera moved aside is the next thing the service sends; a third of it gets
  // through.
  relay.CutAfter(kPictureBytes / 3);
  KRO3DViewpoint* viewpoint = host.viewer->GetMain3DViewpoint();
  const KROMathPoint origin = viewpoint->GetOrigin();
  viewpoint->SetOrigin({origin.x + 0.5, origin.y, origin.z});
  ASSERT_TRUE(relay.WaitForCut(std::chrono::seconds(20)));

  const HRESULT waited = host.viewer->WaitPendingDraw(2000, false);
  EXPECT_TRUE(waited == S_OK || waited == E_ABORT) << waited;
  KRO3DStreamingViewer::StreamingCounters after;
  ASSERT_EQ(host.viewer->GetStreamingCounters(0, after), S_OK);
  EXPECT_EQ(after.framesReceived, before.framesReceived) << "no part of a picture is a picture";
  EXPECT_TRUE(window->GetFramebuffer() == shown) << "the screen keeps the last whole picture";

  EXPECT_EQ(host.viewer->ConnectView(0, host.params), S_OK);
  EXPECT_EQ(host.viewer->WaitPendingDraw(20000, true), S_OK);
  ASSERT_EQ(host.viewer->GetStreamingCounters(0, after), S_OK);
  EXPECT_GT(after.framesReceived, before.framesReceived);
}

// The service goes while a view waits for its first picture: the connection fails at once rather
// than after the whole wait.
TEST_F(ServiceFaultTest, AServiceThatGoesWhileAViewWaitsForItsFirstPictureFailsTheConnection) {
  Host host = MakeHost("first", "RenderServer", Vis::kJpegSession);
  std::thread killer([&] {
    // The session starts as the view selects it, before its first picture can leave.
    service->Process().WaitForLineStartingWith("session first opened");
    service->Process().Kill();
  });
  const auto start = std::chrono::steady_clock::now();
  const HRESULT connected = host.viewer->SetConnectionParameters(
      service->Url(), host.params, KRO3DStreamingViewer::kNoAuthentification);
  killer.join();
  if (connected == S_OK) GTEST_SKIP() << "the first picture left before the service went";
  EXPECT_FALSE(host.viewer->IsViewActive(0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25))
      << "failed at once, not at the end of its 30 s wait";
}

// A viewer process killed in the middle of its calls: the service lets its session go as it
// lets any session go once its last client left.
TEST_F(ServiceFaultTest, AClientKilledInTheMiddleOfItsCallsLeavesNoSessionBehind) {
  TestSupport::ChildProcess client({KROSTREAM_VIEW, "--service", service->Url(), "--session",
                                    "killed", "--headless", "--size", "320x240", "--out",
                                    testing::TempDir() + "killed-client"});
  ASSERT_TRUE(client.WaitForLineStartingWith("[2/").size() > 0) << "the tour is under way";
  client.Kill();
  EXPECT_FALSE(service->Process()
                   .WaitForLineStartingWith("session killed closed", std::chrono::seconds(20))
                   .empty());
}

}  // namespace
