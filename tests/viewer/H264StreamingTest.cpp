/*
 * Runs view 0 with the real decoder that CreateTransportSession picks, fed by pictures that
 * H264TestEncoder encodes in the test. Stream publishes one encoded packet as a StreamingEvent of
 * the scripted node, then waits until view 0's framesReceived counter has grown by one. The tests
 * check the view's results through three readers: OnSwap with the texture, NewestQueued for the
 * queue, and the node's calls for quality reports. The tests check that pictures survive the round
 * trip within a PSNR bound, that needResize replaces the decoder, and when the first quality
 * report goes out.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "H264TestEncoder.h"
#include "KROSystem.h"
#include "StreamingViewerFixture.h"
#include "ViewerTestAccess.h"
#include "Vorn/Binary.h"

namespace {

// View 0 connected as an H.264 view to the scripted node, with the real decoder; the test encodes
// the pictures the node streams.
class H264StreamingTest : public StreamingViewerTest {
 protected:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 200;

  void SetUp() override {
    StreamingViewerTest::SetUp();
    // The vendor is fixed at 0 so the choice of decoder does not depend on the machine's graphics
    // card.
    KROOverrideGraphicCardVendorID(0);
    access.View(0).sessionType = Vis::kH264Session;
    // The converter is set before the session, so every swap can turn a queued self-sized frame
    // into a texture.
    access.View(0).frameConverter = std::make_unique<SelfSizedFrameConverter>();
    ASSERT_EQ(access.CreateTransportSession(0, Vis::kH264Session), S_OK);
    ASSERT_NE(access.View(0).videoDecoder, nullptr);
    SubscribeToFrames();
  }
  void TearDown() override {
    KROOverrideGraphicCardVendorID(std::nullopt);
    KRO3DStreamingViewerTestAccess::SetFirstSampleOfProcess(true);
    StreamingViewerTest::TearDown();
  }

  std::uint32_t Received() {
    KRO3DStreamingViewer::StreamingCounters counters;
    viewer->GetStreamingCounters(0, counters);
    return counters.framesReceived;
  }
  // Streams one packet and waits until the view has taken it.
  void Stream(const std::vector<unsigned char>& packet, bool needResize = false) {
    ASSERT_FALSE(packet.empty());
    VOZ::Parameters record;
    record.WriteBuffer("colorImgBuffer", Vorn::Binary::Copy(packet.data(), packet.size()));
    // Frame ids count up from 1, one per streamed packet.
    record.WriteUint64("frameId", ++_FrameNumber);
    record.WriteString("serverId", "scripted");
    if (needResize) record.WriteBool("needResize", true);
    // The count is read before publishing, so the wait ends when exactly this packet has been
    // taken.
    const std::uint32_t before = Received();
    node.Publish("StreamingEvent", record);
    ASSERT_TRUE(Eventually([&] { return Received() == before + 1; }));
  }
  // The newest queued picture's size and pixels.
  struct Queued {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<unsigned char> pixels;
  };
  // Returns an empty result when the queue is empty or the frame is shorter than the 8-byte
  // header. Otherwise width and height are the first two 4-byte fields, copied in host byte order,
  // and the rest of the frame is the pixels.
  Queued NewestQueued() {
    const Vorn::Binary data = Locked(0, [](ViewParameters& v) {
      return v.frameQueue.empty() ? Vorn::Binary() : v.frameQueue.back().data;
    });
    Queued queued;
    if (data.GetSize() < 8) return queued;
    std::memcpy(&queued.width, data.GetData(), 4);
    std::memcpy(&queued.height, data.GetData() + 4, 4);
    queued.pixels.assign(data.GetData() + 8, data.GetData() + data.GetSize());
    return queued;
  }

 private:
  std::uint64_t _FrameNumber = 0;
};

TEST_F(H264StreamingTest, EncodedPicturesReachTheTextureAsTheyWere) {
  H264TestEncoder encoder(kWidth, kHeight);
  for (int step = 0; step < 5; ++step) {
    SCOPED_TRACE(step);
    const std::vector<unsigned char> picture = TestPicture(kWidth, kHeight, step);
    Stream(encoder.Encode(picture));
    access.OnSwap();
    const IVisTexturePtr texture = access.View(0).texture;
    ASSERT_NE(texture, nullptr);
    int width = 0, height = 0;
    texture->GetSize(width, height);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    // Encoding is lossy, so the test asks for a PSNR of at least 30 against the source picture
    // instead of equal bytes.
    EXPECT_GE(RgbPsnr(picture, texture->GetPixels(), picture.size()), 30.0);
  }
  KRO3DStreamingViewer::StreamingCounters counters;
  ASSERT_EQ(viewer->GetStreamingCounters(0, counters), S_OK);
  EXPECT_GT(counters.lastDecodeMicroseconds, 0u) << "a host can show what decoding costs";
}

TEST_F(H264StreamingTest, ANeedResizeRecordStartsANewDecoderThatServesWhatFollows) {
  H264TestEncoder large(kWidth, kHeight);
  Stream(large.Encode(TestPicture(kWidth, kHeight, 0)));
  Stream(large.Encode(TestPicture(kWidth, kHeight, 1)));
  // Holding the first decoder keeps it alive, so its address cannot be reused by the new decoder
  // and the comparison below stays meaningful.
  const ITECVideoDecoder_var first = access.View(0).videoDecoder;

  H264TestEncoder small(kWidth / 2, kHeight / 2);
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    const std::vector<unsigned char> picture = TestPicture(kWidth / 2, kHeight / 2, step);
    // Only the first small packet carries needResize. The later ones must still go to the new
    // decoder and come out at 160×100.
    Stream(small.Encode(picture), step == 0);
    EXPECT_NE(access.View(0).videoDecoder.Get(), first.Get());
    const Queued queued = NewestQueued();
    EXPECT_EQ(queued.width, std::uint32_t{kWidth / 2});
    EXPECT_EQ(queued.height, std::uint32_t{kHeight / 2});
    EXPECT_GE(RgbPsnr(picture, queued.pixels.data(), queued.pixels.size()), 30.0);
  }
}

// The process's first decoded frame only starts the statistics' clock.
TEST_F(H264StreamingTest, TheFirstQualityReportFollowsTheHundredAndFirstFrame) {
  // Turned on for this test. Frame 0 only starts the clock, so the report is expected after the
  // 101st frame, frame 100, and not after the 100th.
  KRO3DStreamingViewerTestAccess::SetFirstSampleOfProcess(true);
  const auto reports = [&] {
    int count = 0;
    for (const auto& call : node.Calls()) count += call.function == "pixSendQoS" ? 1 : 0;
    return count;
  };
  H264TestEncoder encoder(64, 48);
  for (int frame = 0; frame < 100; ++frame) Stream(encoder.Encode(TestPicture(64, 48, frame)));
  // The 100 ms wait must pass without any pixSendQoS call.
  EXPECT_FALSE(Eventually([&] { return reports() > 0; }, std::chrono::milliseconds(100)));
  Stream(encoder.Encode(TestPicture(64, 48, 100)));
  EXPECT_TRUE(Eventually([&] { return reports() == 1; }));
}

}  // namespace
