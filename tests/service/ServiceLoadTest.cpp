// The real krostream-service under more clients than it serves, and under a client that stops
// reading.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RawServiceClient.h"
#include "ServiceProcess.h"
#include "SessionClient.h"
#include "TwoBoxesModel.h"

namespace {

using Clock = std::chrono::steady_clock;

long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

std::string Text(const VOZ::Parameters& record, const char* key) {
  std::string text;
  record.ReadString(key, text);
  return text;
}

// The call number of a frame, 0 when it has none.
std::uint64_t CallShown(const Vorn::Message& frame) {
  std::uint64_t callId = 0;
  frame.record.ReadUint64("latestResolvedCallId", callId);
  return callId;
}

// Forty clients select forty sessions at once from a service that serves four: four are admitted
// and stream on, every other one hears why it was refused, and the service stays whole.
TEST(ServiceLoadTest, FortyClientsAtOnceGetFourSessionsAndAClearRefusalEach) {
  ServiceProcess service{{"--model", TwoBoxesModel(), "--max-sessions", "4"}};
  constexpr int kClients = 40;
  std::vector<std::unique_ptr<RawServiceClient>> clients(kClients);
  std::vector<Vorn::Message> answers(kClients);
  std::vector<int> answered(kClients, 0);
  {
    std::atomic<int> ready{0};
    std::vector<std::jthread> storm;
    for (int i = 0; i < kClients; ++i) {
      storm.emplace_back([&, i] {
        clients[i] = std::make_unique<RawServiceClient>(service.Url());
        // Every client connected before any selects, so that the selections come together.
        ++ready;
        while (ready.load() < kClients) std::this_thread::yield();
        answered[i] = clients[i]->Select("RenderServer", "storm-" + std::to_string(i), answers[i]);
      });
    }
  }

  std::vector<int> admitted;
  for (int i = 0; i < kClients; ++i) {
    SCOPED_TRACE("client " + std::to_string(i));
    ASSERT_TRUE(answered[i]) << "every client has an answer";
    if (answers[i].succeeded) {
      admitted.push_back(i);
      continue;
    }
    EXPECT_EQ(Text(answers[i].record, "status"), "TooManySessions");
    EXPECT_NE(Text(answers[i].record, "errorMessage").find("maximum of 4 sessions"),
              std::string::npos)
        << Text(answers[i].record, "errorMessage");
  }
  ASSERT_EQ(admitted.size(), 4u);

  // The admitted stream, twice over: a picture of their first camera, then of a second one.
  for (int i : admitted) {
    SCOPED_TRACE("admitted client " + std::to_string(i));
    RawServiceClient& client = *clients[i];
    const std::uint64_t node = answers[i].nodeId;
    ASSERT_TRUE(client.Subscribe(node, "StreamingEvent"));
    for (std::uint64_t camera = 1; camera <= 2; ++camera) {
      ASSERT_TRUE(client.Call(node, "streamingSetCamera", CameraRequest(64, 48, Camera(), camera)));
      Vorn::Message answer, frame;
      ASSERT_TRUE(client.ReceiveKind(Vorn::MessageKind::Answer, answer));
      ASSERT_TRUE(answer.succeeded) << Text(answer.record, "errorMessage");
      std::uint64_t callId = 0;
      answer.record.ReadUint64("callId", callId);
      do {
        ASSERT_TRUE(client.ReceiveKind(Vorn::MessageKind::Publish, frame)) << "a picture came";
      } while (CallShown(frame) < callId);
    }
  }
  // A latecomer is refused as clearly, by a service still up.
  RawServiceClient late(service.Url());
  Vorn::Message refusal;
  ASSERT_TRUE(late.Select("RenderServer", "late", refusal));
  EXPECT_FALSE(refusal.succeeded);
  EXPECT_EQ(Text(refusal.record, "status"), "TooManySessions");
}

// A client that stops reading while its camera keeps moving: the service keeps at most a picture
// or two for it (latest frame wins) instead of queueing every picture it would send, and a client
// of its session and one of another session stream on. Pictures of 1920 x 1080 raw, 8 MB each: a
// queue of them would grow by hundreds of megabytes within the seconds measured.
TEST(ServiceLoadTest, AClientThatStopsReadingHoldsTheServicesMemoryAndNoOneElsesPictures) {
  // AddressSanitizer keeps freed memory in quarantine (256 MB by default), which alone would grow
  // the service's resident memory by more than the bound.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string saved = asan ? asan : "";
  setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "quarantine_size_mb=8").c_str(), 1);
  ServiceProcess service{{"--model", TwoBoxesModel()}};
  if (asan) {
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
  const pid_t pid = service.Process().GetPid();

  RawServiceClient stalled(service.Url(), 64 * 1024);
  ASSERT_TRUE(stalled.Connected());
  Vorn::Message selected;
  ASSERT_TRUE(stalled.Select("RenderServer-raw", "stalled", selected));
  ASSERT_TRUE(selected.succeeded) << Text(selected.record, "errorMessage");
  const std::uint64_t node = selected.nodeId;
  ASSERT_TRUE(stalled.Subscribe(node, "StreamingEvent"));
  std::uint64_t timestamp = 1;
  ASSERT_TRUE(
      stalled.Call(node, "streamingSetCamera", CameraRequest(1920, 1080, Camera(), timestamp)));
  Vorn::Message frame;
  ASSERT_TRUE(stalled.ReceiveKind(Vorn::MessageKind::Publish, frame)) << "it streamed at first";

  SessionClient sameSession(service.Url(), "stalled");
  ASSERT_EQ(sameSession.Selected(), S_OK);
  sameSession.Subscribe();
  SessionClient otherSession(service.Url(), "other");
  ASSERT_EQ(otherSession.Selected(), S_OK);
  otherSession.Subscribe();
  ASSERT_NE(otherSession.CallId("streamingSetCamera", CameraRequest(320, 240)), 0u);

  // From here on the stalled client only writes: a new camera every 20 ms, each a picture it
  // would be sent.
  const auto orbit = [&](std::chrono::milliseconds length) {
    const auto end = Clock::now() + length;
    while (Clock::now() < end) {
      VOZ::Parameters camera = Camera();
      const double angle = 0.01 * double(++timestamp);
      camera.WriteDoubleArray("origin", {12 * std::sin(angle), 0, 12 * std::cos(angle)});
      camera.WriteDoubleArray("direction", {-std::sin(angle), 0, -std::cos(angle)});
      ASSERT_TRUE(
          stalled.Call(node, "streamingSetCamera", CameraRequest(1920, 1080, camera, timestamp)));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  orbit(std::chrono::seconds(2));  // the socket's buffers fill
  const long before = ResidentKiB(pid);
  const int sameBefore = sameSession.Frames(), otherBefore = otherSession.Frames();
  long peak = before;
  for (int second = 0; second < 6; ++second) {
    orbit(std::chrono::seconds(1));
    peak = std::max(peak, ResidentKiB(pid));
  }
  const long growth = peak - before;
  // Eight pictures' worth: room for what the allocator keeps, far below a queue of them.
  EXPECT_LT(growth, 8 * 1920 * 1080 * 4 / 1024) << "the service grew by " << growth << " KiB";

  // The others stream on: pictures of their session, one that shows a call made now.
  const std::uint64_t sameCall =
      sameSession.CallId("streamingSetCamera", CameraRequest(640, 360, Camera(), ++timestamp));
  ASSERT_NE(sameCall, 0u) << "the session still answers";
  EXPECT_TRUE(sameSession.FrameShowing(sameCall)) << "its other client still gets pictures";
  EXPECT_GT(sameSession.Frames(), sameBefore);
  const std::uint64_t otherCall =
      otherSession.CallId("streamingSetCamera", CameraRequest(320, 240, Camera(), 2));
  EXPECT_TRUE(otherSession.FrameShowing(otherCall));
  EXPECT_GT(otherSession.Frames(), otherBefore);
}

}  // namespace
