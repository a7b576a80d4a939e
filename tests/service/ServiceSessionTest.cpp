// krostream-service as a bare client of the node library sees it: what it answers to good and
// malformed requests, how many sessions it takes, and how it stops; and one session's render
// stage on its own, where the order of its steps matters.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "JSON/JOStream.h"
#include "ServiceProcess.h"
#include "SessionClient.h"
#include "TwoBoxesModel.h"
#include "scene/Scene.h"
#include "session/SessionStage.h"

namespace {

// Each test of this fixture gets its own service process, started with the two-box model; the
// ServiceProcess constructor has already waited for its trust and listening lines, so Url() is
// known by the time a test body runs.
class ServiceSessionTest : public testing::Test {
 protected:
  // The limit of two sessions is what the selection test counts on: a third concurrent
  // SessionClient must be refused.
  ServiceProcess service{{"--model", TwoBoxesModel(), "--max-sessions", "2"}};
};

// One call that must fail: name labels the trace, function is the remote function called, request
// builds a fresh record each time it is invoked, status is the status the error record must carry,
// and version is handed to Call, 2 for the playAnimation cases.
struct BadRequest {
  const char* name;
  const char* function;
  std::function<VOZ::Parameters()> request;
  const char* status;
  int version = 1;
};

// A good camera is set first so the session is already streaming; after every bad call the same
// session must still answer a good camera with a frame showing it.
TEST_F(ServiceSessionTest, EveryMalformedRequestGetsAnErrorRecordAndTheSessionStreamsOn) {
  // Turns a change of the default camera into a request factory: the change is copied into the
  // returned lambda, applied to a fresh Camera() and wrapped in a 64 x 48 CameraRequest, so each
  // camera case differs from a good request by that change alone.
  const auto withCamera = [](auto change) {
    return [change] {
      VOZ::Parameters camera = Camera();
      change(camera);
      return CameraRequest(64, 48, camera);
    };
  };
  // Each case breaks one rule: a missing or wrongly typed key, a value out of range, a name the
  // model or the service does not know, or a selection type it does not support.
  const BadRequest cases[] = {
      {"missing key", "streamingPick",
       [] {
         VOZ::Parameters r;
         r.WriteUint32("positionX", 1);
         return r;
       },
       "InvalidArgument"},
      {"mistyped key", "streamingHideShow",
       [] {
         VOZ::Parameters r;
         r.WriteString("repIds", "BoxA");
         r.WriteBool("show", false);
         return r;
       },
       "InvalidArgument"},
      {"NaN in camera", "streamingSetCamera", withCamera([](VOZ::Parameters& c) {
         c.WriteDoubleArray("origin", {0, NAN, 1});
       }),
       "InvalidArgument"},
      {"zero direction", "streamingSetCamera", withCamera([](VOZ::Parameters& c) {
         c.WriteDoubleArray("direction", {0, 0, 0});
       }),
       "InvalidArgument"},
      {"camera without angle", "streamingSetCamera", withCamera([](VOZ::Parameters& c) {
         VOZ::Parameters copy;
         // The record is rebuilt from every entry but "angle", since the camera's own record is
         // what the change must leave without it.
         for (const auto& [key, value] : c.GetEntries()) {
           if (key != "angle") copy.WriteValue(key, value);
         }
         c = copy;
       }),
       "InvalidArgument"},
      {"view above 8192", "streamingSetCamera", [] { return CameraRequest(8193, 100, Camera()); },
       "InvalidArgument"},
      {"unknown rep path", "streamingHighlight",
       [] {
         // Same path form as the reframe test's, but its repIds name nothing in the model.
         VOZ::Parameters path;
         path.WriteStringArray("repIds", {"no", "such"});
         path.WriteInt32Array("subElementIndices", {});
         std::vector<std::unique_ptr<VOZ::Parameters>> paths;
         paths.push_back(std::make_unique<VOZ::Parameters>(path));
         VOZ::Parameters r;
         r.WriteObjectArrayPrivate("repIds", "VisVOZRepPath", std::move(paths));
         return r;
       },
       "InvalidArgument"},
      {"unsupported selection", "streamingPickTrap",
       [] {
         VOZ::Parameters r;
         r.WriteString("selectionType", "unsupported");
         r.WriteUint32Array("selectionPoints", {0, 0, 10, 10});
         r.WriteBool("showHighlight", false);
         return r;
       },
       "Unsupported"},
      {"unknown function", "streamingTeleport", [] { return VOZ::Parameters(); },
       "UnknownFunction"},
      {"statistics count mistyped", "pixSendQoS",
       [] {
         VOZ::Parameters r;
         // The count is written as a uint32 where a good request writes a uint16, so only its type
         // is wrong; the JSON beside it is well formed.
         r.WriteUint32("nbStat", 1);
         r.WriteString("clientStat", R"({"Frame_00000":{}})");
         return r;
       },
       "InvalidArgument"},
      {"statistics not JSON", "pixSendQoS",
       [] {
         VOZ::Parameters r;
         r.WriteUint16("nbStat", 1);
         // The statistics text stops after the first member name, so it is not complete JSON.
         r.WriteString("clientStat", "{\"Frame_00000\":");
         return r;
       },
       "InvalidArgument"},
      {"image of no width", "getImage", [] { return ImageRequest(0, 10, 90, 0); },
       "InvalidArgument"},
      {"image above 8192", "getImage", [] { return ImageRequest(10, 8193, 90, 1); },
       "InvalidArgument"},
      {"unknown image extension", "getImage", [] { return ImageRequest(10, 10, 90, 7); },
       "InvalidArgument"},
      {"JPEG quality 0", "getImage", [] { return ImageRequest(10, 10, 0, 0); }, "InvalidArgument"},
      {"unknown animation frame", "playAnimation",
       [] { return PlayRequest({"999"}, "Loop", 0.1f); }, "InvalidArgument", 2},
      {"unknown loop mode", "playAnimation", [] { return PlayRequest({"1"}, "Sometimes", 0.1f); },
       "InvalidArgument", 2},
      {"no time between frames", "playAnimation", [] { return PlayRequest({"1"}, "No", 0); },
       "InvalidArgument", 2},
      {"unknown active frame", "setActiveFrame",
       [] {
         VOZ::Parameters r;
         r.WriteUint64("id", 999);
         return r;
       },
       "InvalidArgument"},
      {"pause without its flag", "pauseResumeAnimation", [] { return VOZ::Parameters(); },
       "InvalidArgument"},
  };
  SessionClient client(service.Url(), "bad-input");
  ASSERT_EQ(client.Selected(), S_OK);
  client.Subscribe();
  VOZ::Parameters answer;
  ASSERT_TRUE(client.Call("streamingSetCamera", CameraRequest(64, 48, Camera()), answer));
  for (const BadRequest& bad : cases) {
    SCOPED_TRACE(bad.name);
    VOZ::Parameters error;
    // Call returns false when the answer fails and leaves the error record in error, which must
    // hold both the expected status and a non-empty errorMessage.
    EXPECT_FALSE(client.Call(bad.function, bad.request(), error, bad.version));
    EXPECT_EQ(Status(error), bad.status);
    std::string message;
    EXPECT_EQ(error.ReadString("errorMessage", message), S_OK);
    EXPECT_FALSE(message.empty());
  }
  // Still serving and streaming: a good camera brings a frame showing it.
  VOZ::Parameters good;
  // A frame showing this last call proves the session kept rendering after all the refusals.
  ASSERT_TRUE(client.Call("streamingSetCamera", CameraRequest(80, 60, Camera()), good));
  std::uint64_t callId = 0;
  ASSERT_EQ(good.ReadUint64("callId", callId), S_OK);
  EXPECT_TRUE(client.FrameShowing(callId));
}

// In a fresh session the three answers must number the calls 1, 2, 3: last starts at 0 and each
// callId must be one past the one before.
TEST_F(ServiceSessionTest, CallsAreNumberedInArrivalOrderAndTheStatusCountsThem) {
  SessionClient client(service.Url(), "counting");
  ASSERT_EQ(client.Selected(), S_OK);
  client.Subscribe();
  std::uint64_t last = 0;
  for (std::uint32_t width : {40u, 50u, 60u}) {
    VOZ::Parameters answer;
    ASSERT_TRUE(client.Call("streamingSetCamera", CameraRequest(width, 30, Camera()), answer));
    std::uint64_t callId = 0;
    answer.ReadUint64("callId", callId);
    EXPECT_EQ(callId, last + 1);
    last = callId;
  }
  // Waiting for the frame of call 3 before asking the status means all three calls have been
  // rendered, so every counter must equal 3.
  ASSERT_TRUE(client.FrameShowing(last));
  VOZ::Parameters status;
  ASSERT_TRUE(client.Call("streamingGetStatus", {}, status));
  std::uint64_t processed = 0, submitted = 0, latest = 0;
  status.ReadUint64("processedCallsCount", processed);
  status.ReadUint64("submittedCallsCount", submitted);
  status.ReadUint64("latestStreamingEvent", latest);
  EXPECT_EQ(submitted, last);
  EXPECT_EQ(processed, last);
  EXPECT_EQ(latest, last);
}

// A client may ask for the status the moment an answer or a frame arrives: by then the call must
// count as processed, so the count is taken before either is handed on.
TEST(SessionStageTest, ACallCountsAsProcessedBeforeItsAnswerOrFrameIsHandedOn) {
  // The stage runs here in the test process, with no service or network: the scene is loaded from
  // the same model and the settings are default.
  auto scene = std::make_shared<Service::Scene>();
  std::string error;
  ASSERT_TRUE(scene->Load(TwoBoxesModel(), error)) << error;
  const auto stage = std::make_shared<Service::SessionStage>(scene, Service::SessionSettings());
  std::mutex mutex;
  std::condition_variable handedOn;
  std::uint64_t processedWhenAnswered = 0, shownCall = 0, processedWhenPublished = 0;
  // Run blocks until stop is requested, which the jthread's destructor does before joining; the
  // publish callback receives each frame and an onSent to call once that frame has left, called
  // here at once.
  std::jthread renderThread([&](std::stop_token stop) {
    stage->Run(stop, [&](const VOZ::Parameters& frame, std::function<void()> onSent) {
      std::lock_guard lock(mutex);
      frame.ReadUint64("latestResolvedCallId", shownCall);
      processedWhenPublished = stage->GetStatus().processed;
      handedOn.notify_all();
      onSent();
    });
  });
  // A refused call changes no picture: it is processed once answered.
  const Vorn::CallResponder countWhenAnswered([&](bool, const VOZ::Parameters&) {
    std::lock_guard lock(mutex);
    processedWhenAnswered = stage->GetStatus().processed;
    handedOn.notify_all();
  });
  const Vorn::CallResponder ignore([](bool, const VOZ::Parameters&) {});
  // The stage numbers the two posted calls itself: the refused one becomes call 1 and the good
  // camera call 2, which is why the wait is for shownCall == 2.
  stage->Post({"streamingSetCamera", 1, VOZ::Parameters(), countWhenAnswered},
              &Service::SessionStage::SetCamera);
  stage->Post({"streamingSetCamera", 1, CameraRequest(64, 48, Camera()), ignore},
              &Service::SessionStage::SetCamera);
  std::unique_lock lock(mutex);
  // At answer time call 1 must already count (1), and when call 2's frame is published both must
  // (2).
  ASSERT_TRUE(handedOn.wait_for(lock, std::chrono::seconds(20), [&] { return shownCall == 2; }));
  EXPECT_EQ(processedWhenAnswered, 1u);
  EXPECT_EQ(processedWhenPublished, 2u);
}

// The frame of the camera's last call is still on its way when the render thread goes back to
// waiting: the still owed for it goes out once the camera has rested, without another call.
TEST(SessionStageTest, AStillGoesOutByItselfOnceTheMotionFrameHasLeft) {
  auto scene = std::make_shared<Service::Scene>();
  std::string error;
  ASSERT_TRUE(scene->Load(TwoBoxesModel(), error)) << error;
  const auto stage = std::make_shared<Service::SessionStage>(scene, Service::SessionSettings());
  std::mutex mutex;
  std::condition_variable published;
  // Holds each onSent without calling it, so the first frame stays on its way until the test
  // decides it has left.
  std::vector<std::function<void()>> sent;
  std::jthread renderThread([&](std::stop_token stop) {
    stage->Run(stop, [&](const VOZ::Parameters&, std::function<void()> onSent) {
      std::lock_guard lock(mutex);
      sent.push_back(std::move(onSent));
      published.notify_all();
    });
  });
  const Vorn::CallResponder ignore([](bool, const VOZ::Parameters&) {});
  stage->Post({"streamingSetCamera", 1, CameraRequest(64, 48, Camera()), ignore},
              &Service::SessionStage::SetCamera);
  std::unique_lock lock(mutex);
  ASSERT_TRUE(published.wait_for(lock, std::chrono::seconds(20), [&] { return !sent.empty(); }));
  // Copied under the lock and called only after unlocking, since the stage may publish again from
  // within it and that publisher takes the same mutex.
  const std::function<void()> motionFrameLeft = sent.front();
  lock.unlock();
  // Long enough for the render thread to wait again, short of the camera's rest.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  motionFrameLeft();
  lock.lock();
  // A second publish must follow with no further Post: the still owed for the camera's rest.
  EXPECT_TRUE(published.wait_for(lock, std::chrono::seconds(20), [&] { return sent.size() == 2; }));
}

// A negative coordinate arrives as its two's complement: a trap from y = -2^31 down to the view's
// bottom covers the whole picture, whose visible faces it selects.
TEST(SessionStageTest, ATrapReachingFarAboveTheViewSelectsTheVisibleFacesItCovers) {
  auto scene = std::make_shared<Service::Scene>();
  std::string error;
  ASSERT_TRUE(scene->Load(TwoBoxesModel(), error)) << error;
  const auto stage = std::make_shared<Service::SessionStage>(scene, Service::SessionSettings());
  std::jthread renderThread([&](std::stop_token stop) {
    // Every frame counts as sent at once, so nothing holds the stage back between the camera and
    // the trap.
    stage->Run(stop, [](const VOZ::Parameters&, std::function<void()> onSent) { onSent(); });
  });
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<VOZ::Parameters> answer;
  const Vorn::CallResponder keep([&](bool succeeded, const VOZ::Parameters& record) {
    std::lock_guard lock(mutex);
    // A failed answer stores an empty record, so the wait still ends and the ReadParametersArray
    // check fails instead of timing out.
    answer = succeeded ? record : VOZ::Parameters();
    answered.notify_all();
  });
  const Vorn::CallResponder ignore([](bool, const VOZ::Parameters&) {});
  stage->Post({"streamingSetCamera", 1, CameraRequest(64, 48, Camera()), ignore},
              &Service::SessionStage::SetCamera);
  VOZ::Parameters trap;
  trap.WriteString("selectionType", "subelements_visible_intersect");
  // 0x80000000 read as a signed 32-bit value is -2^31, so the trap runs from x 0 to 64 and from y
  // -2^31 down to 48, covering all of the 64 x 48 view.
  trap.WriteUint32Array("selectionPoints", {0, 0x80000000u, 64, 48});
  trap.WriteBool("showHighlight", false);
  stage->Post({"streamingPickTrap", 1, trap, keep}, &Service::SessionStage::PickTrap);
  std::unique_lock lock(mutex);
  ASSERT_TRUE(
      answered.wait_for(lock, std::chrono::seconds(20), [&] { return answer.has_value(); }));
  std::vector<std::unique_ptr<VOZ::Parameters>> paths;
  ASSERT_EQ(answer->ReadParametersArray("repIds", "VisVOZRepPath", paths), S_OK);
  EXPECT_FALSE(paths.empty());
}

// Calls come faster than pictures: each picture shows the newest state, and once the client has
// it nothing more is rendered until something changes.
TEST_F(ServiceSessionTest, ABurstOfCameraCallsBringsFewFramesTheLastShowingTheLastCall) {
  SessionClient client(service.Url(), "burst");
  ASSERT_EQ(client.Selected(), S_OK);
  client.Subscribe();
  // Sixty unanswered calls widths 1600 to 1659, then one answered: its callId must be 61, and
  // fewer than 30 frames may have arrived by the time it shows.
  const std::uint32_t calls = 60;
  std::uint64_t last = 0;
  for (std::uint32_t width = 0; width < calls; ++width) {
    client.CallQuietly("streamingSetCamera", CameraRequest(1600 + width, 900, Camera()));
  }
  VOZ::Parameters answer;
  ASSERT_TRUE(client.Call("streamingSetCamera", CameraRequest(1280, 720, Camera()), answer));
  answer.ReadUint64("callId", last);
  EXPECT_EQ(last, calls + 1);
  ASSERT_TRUE(client.FrameShowing(last));
  const int frames = client.Frames();
  EXPECT_LT(frames, static_cast<int>(calls) / 2);
  // Half a second with no call: the frame count must not move once the newest state has been
  // shown.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(client.Frames(), frames) << "nothing changed, nothing rendered";
}

TEST_F(ServiceSessionTest, AViewersStatisticsAreAnsweredAndSummedUpInOneLogLine) {
  SessionClient client(service.Url(), "qos");
  ASSERT_EQ(client.Selected(), S_OK);
  // As a viewer sends them: one member per decoded frame.
  JSON::JOStream batch;
  // Three samples, Frame_00000 to Frame_00002: framesReceived 10, 11, 12, one frame dropped in
  // each, decodeDuration 2, 3, 4 ms.
  for (unsigned n = 0; n < 3; ++n) {
    JSON::JOStream sample;
    sample.Add("serverID", "qos")
        .Add("frameId", std::uint64_t{n + 1})
        .Add("framesReceived", 10u + n)
        .Add("framesDropped", 1u)
        .Add("framesPerSecond", std::uint64_t{30})
        .Add("decodeDuration", 2u + n)
        .Add("networkGradient", std::int64_t{-1})
        .Add("latestResolvedCallId", std::uint64_t{0})
        .Add("latestResolvedCallIdDuration", std::uint64_t{0});
    batch.Add("Frame_0000" + std::to_string(n), sample);
  }
  VOZ::Parameters request;
  request.WriteUint16("nbStat", 3);
  request.WriteString("clientStat", batch.Stringify());
  EXPECT_NE(client.CallId("pixSendQoS", request), 0u);
  // WaitForLineStartingWith reads the service's output until a line with this start appears, so
  // the log line may arrive after the answer.
  const std::string line = service.Process().WaitForLineStartingWith("session qos QoS: 3 frames");
  // Decode times 2, 3, 4 give median 3 and max 4; "1 of 12" is the last sample's received and
  // dropped counts, not their sums of 33 and 3.
  EXPECT_NE(line.find("decode median 3 ms, max 4 ms"), std::string::npos) << line;
  EXPECT_NE(line.find("1 of 12 frames dropped"), std::string::npos) << line;
}

TEST_F(ServiceSessionTest, AReframeFitsTheVisibleObjectsOnly) {
  SessionClient client(service.Url(), "reframe");
  ASSERT_EQ(client.Selected(), S_OK);
  VOZ::Parameters answer;
  ASSERT_TRUE(client.Call("streamingSetCamera", CameraRequest(320, 240, Camera()), answer));
  // Asks for a reframe and returns the x of the camera origin it answers, or NaN when the origin
  // lacks three values, so EXPECT_NEAR then fails.
  const auto reframedOriginX = [&] {
    VOZ::Parameters reframed, camera;
    EXPECT_TRUE(client.Call("streamingReframe", {}, reframed));
    EXPECT_EQ(reframed.ReadParameters("camera", "VisVOZCamera", camera), S_OK);
    std::vector<double> origin;
    camera.ReadDoubleArray("origin", origin);
    return origin.size() == 3 ? origin[0] : NAN;
  };
  EXPECT_NEAR(reframedOriginX(), 0.0, 1e-6) << "both boxes: centred between them";

  VOZ::Parameters path;
  // The path names the model file, then the box within it.
  path.WriteStringArray("repIds", {"two-boxes.obj", "BoxB"});
  path.WriteInt32Array("subElementIndices", {});
  std::vector<std::unique_ptr<VOZ::Parameters>> paths;
  paths.push_back(std::make_unique<VOZ::Parameters>(path));
  VOZ::Parameters hide;
  hide.WriteObjectArrayPrivate("repIds", "VisVOZRepPath", std::move(paths));
  hide.WriteBool("show", false);
  ASSERT_TRUE(client.Call("streamingHideShow", hide, answer));
  EXPECT_NEAR(reframedOriginX(), -1.5, 1e-6) << "box B hidden: centred on box A";
}

// Inside the block three clients select at once against a limit of two, so the third must get a
// negative result.
TEST_F(ServiceSessionTest, SelectionsBeyondTheMaximumFailClearlyAndSessionsGoAfterTheirClients) {
  {
    SessionClient first(service.Url(), "one");
    SessionClient second(service.Url(), "two");
    SessionClient third(service.Url(), "three");
    EXPECT_EQ(first.Selected(), S_OK);
    EXPECT_EQ(second.Selected(), S_OK);
    EXPECT_LT(third.Selected(), 0);
  }
  // Both closed lines must appear after the clients are destroyed before "three" is selected
  // again; until then the two slots may still be held.
  EXPECT_FALSE(service.Process().WaitForLineStartingWith("session one closed: ").empty());
  EXPECT_FALSE(service.Process().WaitForLineStartingWith("session two closed: ").empty());
  SessionClient later(service.Url(), "three");
  EXPECT_EQ(later.Selected(), S_OK);
}

// Each signal gets a fresh service in which a session has been opened and closed, and the process
// must exit normally with status 0.
TEST(ServiceProcessTest, StopsCleanlyOnSigtermAndSigint) {
  for (const int signal : {SIGTERM, SIGINT}) {
    ServiceProcess service{{"--model", TwoBoxesModel()}};
    {
      SessionClient client(service.Url(), "stopping");
      ASSERT_EQ(client.Selected(), S_OK);
    }
    // Stop sends the signal and returns the wait status that WIFEXITED and WEXITSTATUS decode.
    const int status = service.Process().Stop(signal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
