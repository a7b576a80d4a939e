// A session of "RenderServer-h264" as a viewer sees it: its packets decode, with libavcodec's own
// H.264 decoder, to the pictures the other formats show, and a new size starts a new stream.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <string>
#include <vector>

#include "ServiceProcess.h"
#include "SessionClient.h"
#include "TwoBoxesModel.h"
#include "TwoBoxesPicture.h"

namespace {

// libavcodec's H.264 decoder, to RGBA rows in the order they were encoded.
class TestDecoder {
 public:
  TestDecoder() { Restart(); }
  ~TestDecoder() { Close(); }
  TestDecoder(const TestDecoder&) = delete;
  TestDecoder& operator=(const TestDecoder&) = delete;

  // A fresh decoder, as a viewer makes one on "needResize".
  void Restart() {
    Close();
    context_ = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
    ASSERT_NE(context_, nullptr);
    ASSERT_EQ(avcodec_open2(context_, context_->codec, nullptr), 0);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
  }

  // False when the packet gives no picture at once.
  bool Decode(const Vorn::Binary& bytes, Picture& picture) {
    std::vector<std::uint8_t> padded(bytes.GetSize() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), bytes.GetData(), bytes.GetSize());
    packet_->data = padded.data();
    packet_->size = static_cast<int>(bytes.GetSize());
    if (avcodec_send_packet(context_, packet_) < 0) return false;
    if (avcodec_receive_frame(context_, frame_) < 0) return false;
    picture.width = frame_->width;
    picture.height = frame_->height;
    // libswscale writes whole blocks of pixels, past the last one of a row that ends in none.
    const size_t size = static_cast<size_t>(picture.width) * picture.height * 4;
    std::vector<std::uint8_t> rgba(size + 64);
    SwsContext* toRgba = sws_getContext(
        picture.width, picture.height, static_cast<AVPixelFormat>(frame_->format), picture.width,
        picture.height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    std::uint8_t* rows[1] = {rgba.data()};
    const int stride[1] = {picture.width * 4};
    sws_scale(toRgba, frame_->data, frame_->linesize, 0, picture.height, rows, stride);
    sws_freeContext(toRgba);
    picture.rgba.assign(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(size));
    return true;
  }

 private:
  void Close() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
  }

  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
};

struct SizeStep {
  std::uint32_t width, height;
  int pictureWidth, pictureHeight;  // 4:2:0 video has even sides
  bool needResize;
};

TEST(H264StreamTest, FramesDecodeToTheBoxesAndEachNewSizeStartsANewStream) {
  ServiceProcess service{{"--model", TwoBoxesModel()}};
  SessionClient client(service.Url(), "h264", "RenderServer-h264");
  ASSERT_EQ(client.Selected(), S_OK);
  client.Subscribe(true);
  const SizeStep steps[] = {
      {160, 120, 160, 120, true},
      {160, 120, 160, 120, false},
      {200, 150, 200, 150, true},
      {161, 121, 162, 122, true},
  };
  TestDecoder decoder;
  std::uint64_t lastFrameId = 0;
  for (size_t s = 0; s < std::size(steps); ++s) {
    const SizeStep& step = steps[s];
    SCOPED_TRACE(std::to_string(step.width) + " x " + std::to_string(step.height));
    const std::uint64_t timestamp = 1000 + s;
    const std::uint64_t callId = client.CallId(
        "streamingSetCamera", CameraRequest(step.width, step.height, Camera(), timestamp));
    ASSERT_NE(callId, 0u);
    // Every packet since the last key frame goes through the decoder, stills of the step before
    // included, up to the frame of this call.
    VOZ::Parameters frame;
    std::uint64_t shown = 0;
    bool needResize = false;
    Picture picture;
    bool decoded = false;
    while (shown < callId) {
      ASSERT_TRUE(client.NextFrame(frame));
      frame.ReadUint64("latestResolvedCallId", shown);
      ASSERT_EQ(frame.ReadBool("needResize", needResize), S_OK);
      if (needResize) decoder.Restart();
      Vorn::Binary packet;
      ASSERT_EQ(frame.ReadBuffer("colorImgBuffer", packet), S_OK);
      decoded = decoder.Decode(packet, picture);
      std::uint64_t frameId = 0;
      frame.ReadUint64("frameId", frameId);
      EXPECT_EQ(frameId, lastFrameId + 1) << "the service numbers the frames it sends";
      lastFrameId = frameId;
    }
    EXPECT_EQ(needResize, step.needResize);
    ASSERT_TRUE(decoded) << "no picture came out at once";
    EXPECT_EQ(picture.width, step.pictureWidth);
    EXPECT_EQ(picture.height, step.pictureHeight);
    ExpectTwoBoxes(picture);
    std::uint64_t cameraTimestamp = 0;
    std::string serverId;
    frame.ReadUint64("cameraTimestamp", cameraTimestamp);
    frame.ReadString("serverId", serverId);
    EXPECT_EQ(cameraTimestamp, timestamp);
    EXPECT_EQ(serverId, "h264");
  }
}

// The still owed once the camera rests is a key frame with its parameter sets: a viewer that
// joins, or lost its place, starts there.
TEST(H264StreamTest, TheStillAfterTheCameraRestsIsAKeyFrameThatANewDecoderStartsAt) {
  ServiceProcess service{{"--model", TwoBoxesModel()}};
  SessionClient client(service.Url(), "still", "RenderServer-h264");
  ASSERT_EQ(client.Selected(), S_OK);
  client.Subscribe(true);
  const std::uint64_t callId = client.CallId("streamingSetCamera", CameraRequest(160, 120));
  ASSERT_NE(callId, 0u);
  VOZ::Parameters frame;
  ASSERT_TRUE(client.FrameShowing(callId, frame));
  ASSERT_TRUE(client.NextFrame(frame)) << "no still came";
  std::uint64_t shown = 0;
  frame.ReadUint64("latestResolvedCallId", shown);
  EXPECT_EQ(shown, callId) << "the still shows the same call";
  bool needResize = true;
  frame.ReadBool("needResize", needResize);
  EXPECT_FALSE(needResize);
  Vorn::Binary packet;
  ASSERT_EQ(frame.ReadBuffer("colorImgBuffer", packet), S_OK);
  TestDecoder joining;
  Picture picture;
  ASSERT_TRUE(joining.Decode(packet, picture));
  ExpectTwoBoxes(picture);
}

}  // namespace
