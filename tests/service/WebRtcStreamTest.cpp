// A session of "RenderServer-webrtc": its pictures leave as H.264 access units for the peers while
// its frames on the subscription carry only what the viewer counts calls with, and a key frame
// goes out when a peer wants one, whether or not anything changed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ServiceProcess.h"
#include "SessionClient.h"
#include "TECIWebRTCClientSession.h"
#include "TwoBoxesModel.h"
#include "TwoBoxesPicture.h"
#include "scene/Scene.h"
#include "session/SessionStage.h"

namespace {

// Whether an Annex B access unit holds an IDR slice.
bool IsKeyFrame(const Vorn::Binary& unit) {
  const unsigned char* bytes = unit.GetData();
  for (std::size_t i = 0; i + 3 < unit.GetSize(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && (bytes[i + 3] & 0x1F) == 5) {
      return true;
    }
  }
  return false;
}

// A WebRTC session's render stage, its frames and access units kept in the order they leave.
class WebRtcStage {
 public:
  WebRtcStage() {
    auto scene = std::make_shared<Service::Scene>();
    std::string error;
    EXPECT_TRUE(scene->Load(TwoBoxesModel(), error)) << error;
    Service::SessionSettings settings;
    settings.format = Service::StreamFormat::WebRtc;
    stage = std::make_shared<Service::SessionStage>(scene, settings);
    renderThread_ = std::jthread([this](std::stop_token stop) {
      stage->Run(
          stop,
          [this](const VOZ::Parameters& frame, std::function<void()> onSent) {
            {
              std::lock_guard lock(mutex_);
              frames_.push_back(frame);
            }
            left_.notify_all();
            onSent();
          },
          [this](const Vorn::Binary& unit) {
            std::lock_guard lock(mutex_);
            units_.push_back(Vorn::Binary::Copy(unit.GetData(), unit.GetSize()));
          });
    });
  }

  void SetCamera(const VOZ::Parameters& camera, std::uint64_t timestamp) {
    stage->Post({"streamingSetCamera", 1, CameraRequest(64, 48, camera, timestamp), ignore_},
                &Service::SessionStage::SetCamera);
  }
  // Waits for the count-th frame; false when it does not come.
  bool WaitForFrames(std::size_t count) {
    std::unique_lock lock(mutex_);
    return left_.wait_for(lock, std::chrono::seconds(20), [&] { return frames_.size() >= count; });
  }
  VOZ::Parameters Frame(std::size_t i) {
    std::lock_guard lock(mutex_);
    return frames_.at(i);
  }
  Vorn::Binary Unit(std::size_t i) {
    std::lock_guard lock(mutex_);
    return units_.at(i);
  }
  std::size_t Units() {
    std::lock_guard lock(mutex_);
    return units_.size();
  }

  std::shared_ptr<Service::SessionStage> stage;

 private:
  const Vorn::CallResponder ignore_{[](bool, const VOZ::Parameters&) {}};
  std::mutex mutex_;
  std::condition_variable left_;
  std::vector<VOZ::Parameters> frames_;
  std::vector<Vorn::Binary> units_;
  std::jthread renderThread_;  // goes first
};

TEST(WebRtcStageTest, FramesCarryNoPictureAndAWantedKeyFrameShowsTheRestingPicture) {
  WebRtcStage session;
  // A wish before there is any picture waits for the first, which starts the stream anyway.
  session.stage->RequestKeyFrame();
  session.SetCamera(Camera(), 1);
  // The camera's frame, then the still once it rests.
  ASSERT_TRUE(session.WaitForFrames(2));
  const VOZ::Parameters first = session.Frame(0);
  Vorn::Binary picture;
  EXPECT_NE(first.ReadBuffer("colorImgBuffer", picture), S_OK) << "the picture goes to the peers";
  std::string animationFrameId = "unset";
  EXPECT_EQ(first.ReadString("animationFrameId", animationFrameId), S_OK);
  EXPECT_EQ(animationFrameId, "");
  std::uint64_t shown = 0;
  first.ReadUint64("latestResolvedCallId", shown);
  EXPECT_EQ(shown, 1u);
  bool needResize = false;
  EXPECT_EQ(first.ReadBool("needResize", needResize), S_OK);
  EXPECT_TRUE(needResize);
  EXPECT_TRUE(IsKeyFrame(session.Unit(0)));

  // Another camera: its frame continues the stream, and its still ends it with a key frame.
  VOZ::Parameters closer = Camera();
  closer.WriteDoubleArray("origin", {0, 0, 11.8});
  session.SetCamera(closer, 2);
  ASSERT_TRUE(session.WaitForFrames(4));
  EXPECT_FALSE(IsKeyFrame(session.Unit(2)));

  // Nothing changes, and yet a key frame of the same picture comes.
  session.stage->RequestKeyFrame();
  ASSERT_TRUE(session.WaitForFrames(5));
  ASSERT_EQ(session.Units(), 5u) << "every frame has its access unit";
  EXPECT_TRUE(IsKeyFrame(session.Unit(4)));
  const VOZ::Parameters wanted = session.Frame(4);
  wanted.ReadUint64("latestResolvedCallId", shown);
  EXPECT_EQ(shown, 2u);
  std::uint64_t frameId = 0;
  wanted.ReadUint64("frameId", frameId);
  EXPECT_EQ(frameId, 5u);
}

// The pictures a client session decodes, in arrival order.
class Pictures {
 public:
  static void Take(const unsigned char* pixels, int width, int height, int, const void* context) {
    // The context is the collector the test handed over as such.
    auto* const self = const_cast<Pictures*>(static_cast<const Pictures*>(context));
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
    {
      std::lock_guard lock(self->mutex_);
      self->pictures_.push_back(std::move(picture));
    }
    self->arrived_.notify_all();
  }

  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return pictures_.size();
  }
  // Waits for a picture after the first count ones; false when none comes.
  bool After(std::size_t count, Picture& picture) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::seconds(20),
                           [&] { return pictures_.size() > count; })) {
      return false;
    }
    picture = pictures_.back();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Picture> pictures_;
};

TEST(WebRtcStreamTest, AViewersSessionSeesTheBoxesAndAFreshPictureWhenItAsksForOne) {
  ServiceProcess service{{"--model", TwoBoxesModel()}};
  SessionClient client(service.Url(), "webrtc", "RenderServer-webrtc");
  ASSERT_EQ(client.Selected(), S_OK);
  client.Subscribe(true);
  TECIWebRTCClientSession_var session;
  ASSERT_TRUE(SUCCEEDED(GetVOVWebRTCFactory(session)));
  Pictures pictures;
  ASSERT_TRUE(SUCCEEDED(
      session->Initialize(&pictures, client.Node(), client.SessionNode(), &Pictures::Take, 0)));
  ASSERT_TRUE(SUCCEEDED(session->Start()));
  // What a viewer says once its transport is up is still taken.
  VOZ::Parameters iceState, answer;
  iceState.WriteString("iceState", "connected");
  EXPECT_TRUE(client.Call("pixSendWebRTCSessionStatus", iceState, answer));

  const std::uint64_t callId = client.CallId("streamingSetCamera", CameraRequest(161, 121));
  ASSERT_NE(callId, 0u);
  VOZ::Parameters frame;
  ASSERT_TRUE(client.FrameShowing(callId, frame));
  Picture picture;
  ASSERT_TRUE(pictures.After(0, picture));
  EXPECT_EQ(picture.width, 162) << "4:2:0 video has even sides";
  EXPECT_EQ(picture.height, 122);
  ExpectTwoBoxes(picture);
  // The still once the camera rests: from then on nothing changes.
  ASSERT_TRUE(client.NextFrame(frame));
  std::uint64_t restingFrame = 0;
  frame.ReadUint64("frameId", restingFrame);

  const std::size_t before = pictures.Count();
  ASSERT_TRUE(SUCCEEDED(session->RequestKeyFrame()));
  ASSERT_TRUE(client.NextFrame(frame)) << "no key frame was sent";
  std::uint64_t frameId = 0, shown = 0;
  frame.ReadUint64("frameId", frameId);
  frame.ReadUint64("latestResolvedCallId", shown);
  EXPECT_EQ(frameId, restingFrame + 1);
  EXPECT_EQ(shown, callId) << "the same call's picture once more";
  ASSERT_TRUE(pictures.After(before, picture));
  ExpectTwoBoxes(picture);

  // The session goes with its peer still connected: the peer goes with it, and the service ends
  // cleanly.
  const int status = service.Process().Stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(SUCCEEDED(session->Stop()));
}

}  // namespace
