// The service's animations as a bare client steers them: the frames getFrames lists play in the
// order of their loop mode, each tagged with its identifier, until stopAnimation; single frames
// explode the boxes or turn the camera about them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ServiceProcess.h"
#include "SessionClient.h"
#include "TwoBoxesModel.h"
#include "TwoBoxesPicture.h"

namespace {

// Frame 10 has the assembly fully apart; frame 19 has turned the camera a quarter round.
constexpr std::uint64_t kExploded = 10;
constexpr std::uint64_t kQuarterTurn = 19;

std::string AnimationFrameOf(const VOZ::Parameters& frame) {
  std::string id;
  frame.ReadString("animationFrameId", id);
  return id;
}

class AnimationTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(client.Selected(), S_OK);
    client.Subscribe(true);
    ASSERT_NE(client.CallId("streamingSetCamera", CameraRequest(160, 120)), 0u);
  }

  // The frame showing call callId, every frame before it taken.
  VOZ::Parameters FrameShowing(std::uint64_t callId) {
    VOZ::Parameters frame;
    if (!client.FrameShowing(callId, frame)) ADD_FAILURE() << "no frame shows call " << callId;
    return frame;
  }

  VOZ::Parameters ShowFrame(std::uint64_t id) {
    VOZ::Parameters request;
    request.WriteUint64("id", id);
    return FrameShowing(client.CallId("setActiveFrame", request));
  }

  ServiceProcess service{{"--model", TwoBoxesModel()}};
  SessionClient client{service.Url(), "animation"};
};

struct Playback {
  const char* loop;
  std::vector<std::string> frames;
  std::vector<std::string> shown;  // the first frames that go out, in order
};

TEST_F(AnimationTest, ListedFramesPlayInTheirLoopModesOrderUntilStopped) {
  VOZ::Parameters listed;
  ASSERT_TRUE(client.Call("getFrames", {}, listed));
  std::vector<std::unique_ptr<VOZ::Parameters>> records;
  ASSERT_EQ(listed.ReadParametersArray("frameIds", "VisStreamingUID", records), S_OK);
  std::vector<std::string> ids;
  for (const auto& record : records) {
    ids.emplace_back();
    ASSERT_EQ(record->ReadString("id", ids.back()), S_OK);
  }
  ASSERT_GE(ids.size(), 3u);
  const std::string a = ids[0], b = ids[1], c = ids[2];
  const Playback playbacks[] = {
      {"No", {a, b, c}, {a, b, c}},
      {"Loop", {a, b}, {a, b, a, b, a}},
      {"PingPong", {a, b, c}, {a, b, c, b, a, b}},
  };
  for (const Playback& playback : playbacks) {
    SCOPED_TRACE(playback.loop);
    ASSERT_NE(client.CallId("playAnimation", PlayRequest(playback.frames, playback.loop, 0.02f), 2),
              0u);
    std::vector<std::string> shown;
    while (shown.size() < playback.shown.size()) {
      VOZ::Parameters frame;
      ASSERT_TRUE(client.NextFrame(frame));
      if (const std::string id = AnimationFrameOf(frame); !id.empty()) shown.push_back(id);
    }
    EXPECT_EQ(shown, playback.shown);
    const std::uint64_t stopped = client.CallId("stopAnimation", {});
    ASSERT_NE(stopped, 0u);
    EXPECT_EQ(AnimationFrameOf(FrameShowing(stopped)), "");
    // Nothing of the animation comes after the frame of the stop.
    const std::uint64_t later = client.CallId("streamingSetCamera", CameraRequest(160, 120));
    std::uint64_t shownCall = 0;
    while (shownCall < later) {
      VOZ::Parameters frame;
      ASSERT_TRUE(client.NextFrame(frame));
      frame.ReadUint64("latestResolvedCallId", shownCall);
      EXPECT_EQ(AnimationFrameOf(frame), "");
    }
  }
}

TEST_F(AnimationTest, AnExplodedFrameMovesEachPartOutwardFromTheCentre) {
  const VOZ::Parameters frame = ShowFrame(kExploded);
  EXPECT_EQ(AnimationFrameOf(frame), std::to_string(kExploded));
  Vorn::Binary pixels;
  ASSERT_EQ(frame.ReadBuffer("colorImgBuffer", pixels), S_OK);
  const Picture picture{160, 120, {pixels.GetData(), pixels.GetData() + pixels.GetSize()}};
  // Box A went left and down, box B right and up, each as far again as its centre was.
  EXPECT_TRUE(picture.At(-3.0, -0.75).Red());
  EXPECT_FALSE(picture.At(-1.0, 0.0).Red());
  EXPECT_TRUE(picture.At(3.0, 1.25).Green());
  EXPECT_FALSE(picture.At(1.0, 0.25).Green());
}

TEST_F(AnimationTest, ATurntableFrameForcesTheCameraTurnedAboutTheModel) {
  const VOZ::Parameters frame = ShowFrame(kQuarterTurn);
  VOZ::Parameters camera;
  ASSERT_EQ(frame.ReadParameters("forcedCamera", "VisVOZCamera", camera), S_OK);
  std::vector<double> origin, direction;
  camera.ReadDoubleArray("origin", origin);
  camera.ReadDoubleArray("direction", direction);
  // From (0, 0, 12) a quarter round the boxes' centre, (0, 0.25, 0), about the camera's up.
  const std::vector<double> turnedOrigin{12, 0, 0}, turnedDirection{-1, 0, 0};
  ASSERT_EQ(origin.size(), 3u);
  ASSERT_EQ(direction.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(origin[i], turnedOrigin[i], 1e-6);
    EXPECT_NEAR(direction[i], turnedDirection[i], 1e-6);
  }
  // Back to the model as it is: the camera stays where the viewer was taken.
  EXPECT_FALSE(ShowFrame(0).Has("forcedCamera"));
}

}  // namespace
