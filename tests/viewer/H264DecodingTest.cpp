/*
 * Checks the H.264 path of view 0 with fake decoders. OnReceiveStream hands each packet to the
 * view's decoder and queues the decoded picture behind an 8-byte width and height header. A failed
 * decode returns E_FAIL and queues nothing. A needResize record makes a new decoder through the
 * decoder factory. The decode duration sent in quality reports is kept in 16 bits. The decoder is
 * picked by graphics vendor when a transport session is made. A view of another session type
 * leaves its kept decoder unused. FakeDecoder returns one fixed Output for every packet.
 * FakeFactory takes the factory's place for its own lifetime and records each name asked for. The
 * fixture marks view 0 as an H.264 session before each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ITECVideoDecoder.h"
#include "KROSystem.h"
#include "StreamingViewerFixture.h"
#include "ViewerTestAccess.h"
#include "Vorn/Binary.h"

namespace {

// A decoder that hands out a fixed picture, or nothing, for every packet.
class FakeDecoder : public ITECVideoDecoder {
 public:
  // The defaults describe a decoded 4×2 picture of 32 bytes, 4 bytes per pixel. nullData makes
  // GetDecodedData return nullptr while the reported size stays 32.
  struct Output {
    bool decoded = true;
    int width = 4;
    int height = 2;
    std::vector<unsigned char> pixels = Pattern(32);
    bool nullData = false;
  };
  // duringDecode runs inside each DecodePacket, after the size is recorded, so a test can move its
  // clock forward in the middle of a decode.
  explicit FakeDecoder(Output output, std::function<void()> duringDecode = {})
      : _Output(std::move(output)), _DuringDecode(std::move(duringDecode)) {}

  // Byte i is (i*7+1) mod 256; for example 0 gives 1, 1 gives 8, and 37 gives 260 mod 256 = 4. The
  // bytes differ from their neighbours, so a picture copied at the wrong offset will not match.
  static std::vector<unsigned char> Pattern(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    return bytes;
  }

  // Only the packet size is recorded; the bytes are ignored, and the return value is the Output's
  // decoded flag.
  bool DecodePacket(const unsigned char*, const std::uint64_t& size) override {
    packets.push_back(size);
    if (_DuringDecode) _DuringDecode();
    return _Output.decoded;
  }
  const unsigned char* GetDecodedData() override {
    return _Output.nullData ? nullptr : _Output.pixels.data();
  }
  int GetDecodedWidth() override { return _Output.width; }
  int GetDecodedHeight() override { return _Output.height; }
  // The size comes from the pixels vector, so pixels = {} reports 0 bytes.
  int GetDecodedSize() override { return static_cast<int>(_Output.pixels.size()); }

  std::vector<std::uint64_t> packets;  // sizes of the packets given

 private:
  Output _Output;
  std::function<void()> _DuringDecode;
};

// Puts a maker of fake decoders in the factory's place for the test's life, and lists the names
// it was asked for.
class FakeFactory {
 public:
  // ReplaceITECVideoDecoderFactory returns the maker it replaced, and the destructor puts that
  // maker back. Each request records its name first. When fail is set, it returns E_FAIL before
  // making anything; otherwise it makes a decoder from the current output and gives the new
  // decoder to out, which adopts it.
  FakeFactory()
      : _Replaced(
            ReplaceITECVideoDecoderFactory([this](const char* name, ITECVideoDecoder_var& out) {
              names.emplace_back(name);
              if (fail) return E_FAIL;
              made.push_back(new FakeDecoder(output));
              out = ITECVideoDecoder_var::Adopt(made.back());
              return S_OK;
            })) {}
  ~FakeFactory() { ReplaceITECVideoDecoderFactory(_Replaced); }

  FakeDecoder::Output output;
  bool fail = false;
  std::vector<std::string> names;
  std::vector<FakeDecoder*> made;  // held by the views they went to

 private:
  VideoDecoderMaker _Replaced;
};

class H264DecodingTest : public StreamingViewerTest {
 protected:
  // With first-sample-of-process off, the first decoded frame of a test is recorded as a sample
  // instead of only starting the statistics' clock.
  void SetUp() override {
    StreamingViewerTest::SetUp();
    KRO3DStreamingViewerTestAccess::SetFirstSampleOfProcess(false);
    access.View(0).sessionType = Vis::kH264Session;
  }
  // Undoes the first-sample flag and the vendor override set by these tests before the base
  // fixture tears down.
  void TearDown() override {
    KRO3DStreamingViewerTestAccess::SetFirstSampleOfProcess(true);
    KROOverrideGraphicCardVendorID(std::nullopt);
    StreamingViewerTest::TearDown();
  }

  // The view adopts the decoder; the returned pointer stays usable as long as the view, or some
  // other reference, holds it.
  FakeDecoder* GiveDecoder(FakeDecoder::Output output, std::function<void()> duringDecode = {}) {
    auto* decoder = new FakeDecoder(std::move(output), std::move(duringDecode));
    access.View(0).videoDecoder = ITECVideoDecoder_var::Adopt(decoder);
    return decoder;
  }
  // The packet is size bytes of 0x42 with call id 3; needResize is written only when asked for.
  static VOZ::Parameters Packet(std::size_t size, bool needResize = false) {
    VOZ::Parameters record;
    const std::vector<unsigned char> bytes(size, 0x42);
    record.WriteBuffer("colorImgBuffer", Vorn::Binary::Copy(bytes.data(), bytes.size()));
    record.WriteUint64("latestResolvedCallId", 3);
    if (needResize) record.WriteBool("needResize", true);
    return record;
  }
  std::size_t Queued() {
    return Locked(0, [](ViewParameters& v) { return v.frameQueue.size(); });
  }
};

TEST_F(H264DecodingTest, ADecodedPictureIsQueuedBehindItsSizeAsASelfSizedFrame) {
  FakeDecoder* decoder = GiveDecoder({});
  ASSERT_EQ(access.OnReceiveStream(0, Packet(100)), S_OK);
  EXPECT_EQ(decoder->packets, std::vector<std::uint64_t>{100});
  // 40 bytes are the 8-byte header plus the 32 pixel bytes. The header holds width 4 and height 2
  // as 32-bit little-endian values.
  const Vorn::Binary frame = Locked(0, [](ViewParameters& v) { return v.frameQueue.back().data; });
  ASSERT_EQ(frame.GetSize(), 40u);
  const unsigned char header[8] = {4, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(std::vector<unsigned char>(frame.GetData(), frame.GetData() + 8),
            std::vector<unsigned char>(header, header + 8));
  EXPECT_EQ(std::vector<unsigned char>(frame.GetData() + 8, frame.GetData() + 40),
            FakeDecoder::Pattern(32));
  EXPECT_EQ(Locked(0, [](ViewParameters& v) { return v.frameQueue.back().latestResolvedCallId; }),
            3u);
  ASSERT_NE(access.View(0).statistics, nullptr);
  // One decoded packet leaves exactly one sample in the view's statistics.
  EXPECT_EQ(KRO3DStreamingViewerTestAccess::SampleCount(*access.View(0).statistics), 1);

  // The self-sized converter makes the picture of it.
  access.View(0).frameConverter = std::make_unique<SelfSizedFrameConverter>();
  // With the self-sized converter in place, the swap reads the header and makes a 4×2 texture.
  access.OnSwap();
  ASSERT_NE(access.View(0).texture, nullptr);
  int width = 0, height = 0;
  access.View(0).texture->GetSize(width, height);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 2);
}

TEST_F(H264DecodingTest, ADecodeThatYieldsNoPictureQueuesNothingAndRecordsNoSample) {
  struct Case {
    const char* what;
    FakeDecoder::Output output;
  };
  // The three ways a decode yields nothing: DecodePacket fails, the data pointer is null, or the
  // size is 0. Each one must give E_FAIL, leave the queue as it was, and record no sample.
  const std::vector<Case> cases{
      {"no picture", {.decoded = false}},
      {"no data", {.nullData = true}},
      {"zero bytes", {.pixels = {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Statistics are cleared for each case, so the non-null check shows they were made by this
    // packet.
    access.View(0).statistics.reset();
    GiveDecoder(c.output);
    const std::size_t before = Queued();
    EXPECT_EQ(access.OnReceiveStream(0, Packet(10)), E_FAIL);
    EXPECT_EQ(Queued(), before);
    ASSERT_NE(access.View(0).statistics, nullptr) << "made before decoding";
    EXPECT_EQ(KRO3DStreamingViewerTestAccess::SampleCount(*access.View(0).statistics), 0);
  }
}

TEST_F(H264DecodingTest, NeedResizeMakesANewDecoderThatServesWhatFollows) {
  FakeFactory factory;
  access.View(0).videoDecoderName = "VOVVideoDecoderFFMPEG";
  FakeDecoder* first = GiveDecoder({});
  // This extra reference keeps the first decoder alive after the view replaces it, so
  // first->packets can still be read below.
  const ITECVideoDecoder_var keptAlive(first);
  ASSERT_EQ(access.OnReceiveStream(0, Packet(10)), S_OK);
  // The needResize packet of 20 bytes and the 30-byte packet after it both go to the one new
  // decoder. The factory is asked once, with the name stored on the view.
  ASSERT_EQ(access.OnReceiveStream(0, Packet(20, true)), S_OK);
  ASSERT_EQ(access.OnReceiveStream(0, Packet(30)), S_OK);
  EXPECT_EQ(first->packets, std::vector<std::uint64_t>{10});
  ASSERT_EQ(factory.made.size(), 1u);
  EXPECT_EQ(factory.names, std::vector<std::string>{"VOVVideoDecoderFFMPEG"});
  EXPECT_EQ(factory.made[0]->packets, (std::vector<std::uint64_t>{20, 30}));
  EXPECT_EQ(access.View(0).videoDecoder.Get(), factory.made[0]);

  // Without a decoder, later packets are queued as they came, which no converter shows.
  factory.fail = true;
  const std::size_t before = Queued();
  // When the factory fails on needResize, the packet gives E_FAIL, nothing is queued, and the view
  // has no decoder. The next 50-byte packet is then queued as it came, all 50 bytes.
  EXPECT_EQ(access.OnReceiveStream(0, Packet(40, true)), E_FAIL);
  EXPECT_EQ(Queued(), before);
  EXPECT_EQ(access.View(0).videoDecoder, nullptr);
  EXPECT_EQ(access.OnReceiveStream(0, Packet(50)), S_OK);
  EXPECT_EQ(Locked(0, [](ViewParameters& v) { return v.frameQueue.back().data.GetSize(); }), 50u);
}

// The duration is kept in 16 bits, as the service is told.
TEST_F(H264DecodingTest, ADecodeOfSeventySecondsIsReportedAs4464Milliseconds) {
  // The fake wall clock starts at 1,000,000. The first decode moves it forward by 70,000 and later
  // decodes by 2; std::exchange makes only the first call see slow as true. 70,000 ms kept in 16
  // bits is 70,000 − 65,536 = 4,464. The extra 33 per frame moves the clock between packets.
  std::uint64_t now = 1'000'000;
  access.SetWallClock([&now] { return now; });
  bool slow = true;
  GiveDecoder({}, [&] { now += std::exchange(slow, false) ? 70'000 : 2; });
  for (int frame = 0; frame < 100; ++frame) {
    ASSERT_EQ(access.OnReceiveStream(0, Packet(10)), S_OK);
    now += 33;
  }
  // Waits until the scripted node has received a pixSendQoS call; every such call must then carry
  // these entries in its clientStat text.
  ASSERT_TRUE(Eventually([&] {
    for (const auto& call : node.Calls()) {
      if (call.function == "pixSendQoS") return true;
    }
    return false;
  }));
  for (const auto& call : node.Calls()) {
    if (call.function != "pixSendQoS") continue;
    std::string text;
    ASSERT_EQ(call.parameters.ReadString("clientStat", text), S_OK);
    // Frame_00000 is the slow first decode with framesReceived 1; Frame_00001 shows framesReceived
    // 2.
    EXPECT_NE(text.find("\"Frame_00000\":{\"serverID\":\"\",\"frameId\":0,\"framesReceived\":1,"
                        "\"framesDropped\":0,\"framesPerSecond\":0,\"decodeDuration\":4464,"),
              std::string::npos)
        << text.substr(0, 300);
    EXPECT_NE(text.find("\"Frame_00001\":{\"serverID\":\"\",\"frameId\":0,\"framesReceived\":2,"),
              std::string::npos);
  }
}

TEST_F(H264DecodingTest, TheDecoderIsChosenByTheGraphicsVendorAndKeptForLaterConnections) {
  FakeFactory factory;
  struct Case {
    int vendor;
    const char* name;
  };
  // Vendor 0x10DE is expected to pick the NVidia decoder name; vendor 0 and 0x8086 are expected to
  // pick the FFMPEG one.
  for (const Case c : {Case{0x10DE, "VOVVideoDecoderNVidia"}, Case{0, "VOVVideoDecoderFFMPEG"},
                       Case{0x8086, "VOVVideoDecoderFFMPEG"}}) {
    SCOPED_TRACE(c.name);
    KROOverrideGraphicCardVendorID(c.vendor);
    // Clearing the decoder forces CreateTransportSession to make one, and clearing the names
    // limits the check to this case's request.
    access.View(0).videoDecoder = nullptr;
    factory.names.clear();
    EXPECT_EQ(access.CreateTransportSession(0, Vis::kH264Session), S_OK);
    EXPECT_EQ(factory.names, std::vector<std::string>{c.name});
    EXPECT_EQ(access.View(0).videoDecoderName, KROUnicodeString(c.name));
  }

  // A view that has a decoder keeps it.
  ITECVideoDecoder* kept = access.View(0).videoDecoder.Get();
  factory.names.clear();
  // A view that already has a decoder makes no factory request and keeps the same decoder.
  EXPECT_EQ(access.CreateTransportSession(0, Vis::kH264Session), S_OK);
  EXPECT_TRUE(factory.names.empty());
  EXPECT_EQ(access.View(0).videoDecoder.Get(), kept);

  // No decoder: the connection cannot go on.
  access.View(0).videoDecoder = nullptr;
  factory.fail = true;
  testing::internal::CaptureStdout();
  // When the factory fails, the session is refused with E_FAIL and this exact line is printed to
  // stdout.
  EXPECT_EQ(access.CreateTransportSession(0, Vis::kH264Session), E_FAIL);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Cannot instantiate video decoder interfaces\n");
}

// A view keeps its decoder when it disconnects; a later connection of another type must not
// take that connection's pictures for packets.
TEST_F(H264DecodingTest, AConnectionOfAnotherTypeOnAViewThatKeptItsDecoderIsNotDecoded) {
  // The view keeps an H.264 decoder but is marked as a self-sized raw session.
  FakeDecoder* decoder = GiveDecoder({});
  access.View(0).sessionType = Vis::kSelfSizedRawSession;
  VOZ::Parameters record;
  record.WriteBuffer("colorImgBuffer", SolidFrame(2, 2, 0xff0000ffu));
  ASSERT_EQ(access.OnReceiveStream(0, record), S_OK);
  EXPECT_TRUE(decoder->packets.empty());
  // The frame is queued without decoding: the 8-byte header plus 2×2 pixels of 4 bytes, 24 bytes
  // in all.
  EXPECT_EQ(Locked(0, [](ViewParameters& v) { return v.frameQueue.back().data.GetSize(); }),
            8u + 2 * 2 * 4);
  EXPECT_EQ(access.View(0).statistics, nullptr) << "no statistics outside H.264";
}

}  // namespace
