/*
 * Checks the H.264 decoders behind GetITECVideoDecoderFactory against clips made by
 * H264TestEncoder. A decoded picture must have the encoded size, come out at 4 bytes per pixel and
 * reach kMinPsnr against its source. A frame taken with TakeDecodedFrame must stay untouched while
 * held. Malformed or oversized packets must fail, leave no picture behind and not stop later
 * decoding. Unknown names, a missing NVidia driver and a replaced factory are covered as well.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "H264TestEncoder.h"
#include "ITECVideoDecoder.h"

namespace {

constexpr const char* kSoftware = "VOVVideoDecoderFFMPEG";
constexpr const char* kNVidia = "VOVVideoDecoderNVidia";
// Lowest peak signal-to-noise ratio accepted between a decoded picture and the picture it was
// encoded from.
constexpr double kMinPsnr = 30;

using Bytes = std::vector<unsigned char>;

// Moving test pictures and their packets, a key frame first and at `keyFrames`.
struct Clip {
  int width;
  int height;
  std::vector<Bytes> pictures;
  std::vector<Bytes> packets;
};

// pictures[i] and packets[i] stay paired, so a test can feed packet i and compare the result with
// picture i; keyFrames.contains(i) asks the encoder for a key frame at those indices.
Clip EncodeClip(int width, int height, int count, const std::set<int>& keyFrames = {}) {
  Clip clip{width, height, {}, {}};
  H264TestEncoder encoder(width, height);
  for (int i = 0; i < count; ++i) {
    clip.pictures.push_back(TestPicture(width, height, i));
    clip.packets.push_back(encoder.Encode(clip.pictures.back(), keyFrames.contains(i)));
  }
  return clip;
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void; callers check the result with ASSERT_TRUE themselves.
ITECVideoDecoder_var MakeDecoder(const char* name = kSoftware) {
  ITECVideoDecoder_var decoder;
  EXPECT_EQ(GetITECVideoDecoderFactory(name, decoder), S_OK) << name;
  return decoder;
}

bool Decode(ITECVideoDecoder& decoder, const Bytes& packet) {
  return decoder.DecodePacket(packet.data(), packet.size());
}

// Picture `index` of `clip` comes out of `decoder`, whole and close to what was encoded.
void ExpectShows(ITECVideoDecoder& decoder, const Clip& clip, int index) {
  SCOPED_TRACE(std::to_string(clip.width) + " x " + std::to_string(clip.height) + ", picture " +
               std::to_string(index));
  ASSERT_FALSE(clip.packets[index].empty());
  ASSERT_TRUE(Decode(decoder, clip.packets[index]));
  EXPECT_EQ(decoder.GetDecodedWidth(), clip.width);
  EXPECT_EQ(decoder.GetDecodedHeight(), clip.height);
  // Output is 4 bytes per pixel, so 640 x 360 gives 921600 bytes; this is an ASSERT because
  // RgbPsnr below is given exactly that size.
  ASSERT_EQ(decoder.GetDecodedSize(), clip.width * clip.height * 4);
  EXPECT_GE(RgbPsnr(clip.pictures[index], decoder.GetDecodedData(),
                    static_cast<std::size_t>(decoder.GetDecodedSize())),
            kMinPsnr);
}

// The state a decoder must show after a refused packet: no data pointer and every size zero.
void ExpectNothingShown(ITECVideoDecoder& decoder) {
  EXPECT_EQ(decoder.GetDecodedData(), nullptr);
  EXPECT_EQ(decoder.GetDecodedWidth(), 0);
  EXPECT_EQ(decoder.GetDecodedHeight(), 0);
  EXPECT_EQ(decoder.GetDecodedSize(), 0);
}

TEST(VideoDecoder, ShowsEveryPictureOfAStreamAsItWasEncoded) {
  // 854 is no multiple of 8 or 16: cropped macroblocks and a ragged end of row to convert.
  for (const auto& [width, height] : {std::pair{640, 360}, {1280, 720}, {854, 480}}) {
    // A fresh decoder for each size, so the first packet it sees is packet 0.
    const Clip clip = EncodeClip(width, height, 4);
    const ITECVideoDecoder_var decoder = MakeDecoder();
    ASSERT_TRUE(decoder);
    for (int i = 0; i < 4; ++i) ExpectShows(*decoder, clip, i);
  }
}

TEST(VideoDecoder, ANewDecoderTakesAResizedStreamFromItsNextKeyFrame) {
  const Clip small = EncodeClip(640, 360, 2);
  // Key frames at 0 and 2 only, so packet 1 refers back to packet 0, which the second decoder
  // never gets.
  const Clip large = EncodeClip(1280, 720, 4, {2});
  const ITECVideoDecoder_var first = MakeDecoder();
  ASSERT_TRUE(first);
  for (int i = 0; i < 2; ++i) ExpectShows(*first, small, i);

  const ITECVideoDecoder_var second = MakeDecoder();
  ASSERT_TRUE(second);
  EXPECT_FALSE(Decode(*second, large.packets[1]))
      << "a frame that refers to a picture this decoder never saw";
  ExpectNothingShown(*second);
  for (int i = 2; i < 4; ++i) ExpectShows(*second, large, i);

  // The old decoder follows the new size too.
  for (int i = 0; i < 4; ++i) ExpectShows(*first, large, i);
}

// A picture handed over stays as it was while its holder keeps it, however many follow; one let
// go serves again.
TEST(VideoDecoder, APictureHandedOverIsNeverWrittenWhileItIsHeld) {
  const Clip clip = EncodeClip(320, 240, 8);
  const ITECVideoDecoder_var decoder = MakeDecoder();
  ASSERT_TRUE(decoder);
  ASSERT_TRUE(Decode(*decoder, clip.packets[0]));
  std::shared_ptr<const void> held;
  // The pointer returned lies kFrameHeadroom bytes before the picture, as the next check requires;
  // `held` owns the buffer for as long as the test keeps it.
  unsigned char* const frame = decoder->TakeDecodedFrame(held);
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(held);
  EXPECT_EQ(frame + ITECVideoDecoder::kFrameHeadroom, decoder->GetDecodedData());
  std::fill_n(frame, ITECVideoDecoder::kFrameHeadroom, 0xAB);  // the taker's header
  // Copy of the held picture, compared again after seven more decodes.
  const Bytes kept(decoder->GetDecodedData(),
                   decoder->GetDecodedData() + decoder->GetDecodedSize());

  std::set<const unsigned char*> used;
  for (int i = 1; i < 8; ++i) {
    ExpectShows(*decoder, clip, i);
    // Collects the addresses of later pictures; with the first buffer held, all of them must be
    // one other buffer, reused each time.
    used.insert(decoder->GetDecodedData());
    EXPECT_NE(decoder->GetDecodedData(), frame + ITECVideoDecoder::kFrameHeadroom);
  }
  EXPECT_EQ(Bytes(frame + ITECVideoDecoder::kFrameHeadroom,
                  frame + ITECVideoDecoder::kFrameHeadroom + kept.size()),
            kept);
  // The headroom written by the taker must survive as well as the picture.
  EXPECT_EQ(frame[0], 0xAB);
  EXPECT_LE(used.size(), 1u) << "memory nobody holds is converted into again";
}

TEST(VideoDecoder, APacketWithNoPictureGivesNothingAndDecodingGoesOn) {
  const Clip clip = EncodeClip(640, 360, 3, {2});
  const Bytes& keyFrame = clip.packets[0];
  Bytes garbage(4096);
  // Fixed seed, so the garbage bytes are the same on every run.
  std::mt19937 random(7);
  for (unsigned char& byte : garbage) byte = static_cast<unsigned char>(random());
  Bytes startCodesAndGarbage = garbage;
  // Writes a start code 00 00 00 01 every 97 bytes, 43 of them, the last at 4074; the bound i + 4
  // keeps i + 3 inside the buffer.
  for (std::size_t i = 0; i + 4 < startCodesAndGarbage.size(); i += 97) {
    startCodesAndGarbage[i] = startCodesAndGarbage[i + 1] = startCodesAndGarbage[i + 2] = 0;
    startCodesAndGarbage[i + 3] = 1;
  }
  const Bytes cutEarly(keyFrame.begin(), keyFrame.begin() + keyFrame.size() / 4);
  const Bytes cutLate(keyFrame.begin(), keyFrame.begin() + keyFrame.size() * 3 / 4);
  const Bytes& frame = clip.packets[1];
  const Bytes cutFrame(frame.begin(), frame.begin() + frame.size() / 2);
  const Bytes headersOnly(keyFrame.begin(), keyFrame.begin() + 40);
  // 8200 pixels wide, just over the 8192 that its case names.
  const Bytes huge = EncodeClip(8200, 64, 1).packets[0];
  ASSERT_FALSE(huge.empty());
  struct Case {
    const char* what;
    const unsigned char* data;
    std::uint64_t size;
  };
  // Each case pairs a pointer with a size; "a size beyond any packet" gives the 4096-byte buffer a
  // size of 2^40, 1099511627776.
  const Case cases[] = {
      {"null", nullptr, 0},
      {"null with a size", nullptr, 100},
      {"empty", keyFrame.data(), 0},
      {"garbage", garbage.data(), garbage.size()},
      {"start codes and garbage", startCodesAndGarbage.data(), startCodesAndGarbage.size()},
      // A key frame cut in its first slice and in its last one, the frame after it cut in half.
      {"key frame cut early", cutEarly.data(), cutEarly.size()},
      {"key frame cut late", cutLate.data(), cutLate.size()},
      {"frame cut", cutFrame.data(), cutFrame.size()},
      {"parameter sets only", headersOnly.data(), headersOnly.size()},
      {"a size beyond any packet", garbage.data(), std::uint64_t{1} << 40},
      {"a picture wider than 8192", huge.data(), huge.size()},
  };
  for (const Case& bad : cases) {
    SCOPED_TRACE(bad.what);
    const ITECVideoDecoder_var decoder = MakeDecoder();
    ASSERT_TRUE(decoder);
    // Each case gets a fresh decoder that has already shown picture 0; after the bad packet, key
    // frame 2 must still decode without any reset.
    ExpectShows(*decoder, clip, 0);
    EXPECT_FALSE(decoder->DecodePacket(bad.data, bad.size));
    ExpectNothingShown(*decoder);
    ExpectShows(*decoder, clip, 2);
  }
}

TEST(VideoDecoderFactory, NVidiasDecoderFailsQuietlyWithoutItsDriverAndDecodesWithIt) {
  ITECVideoDecoder_var decoder;
  // Output is captured around the factory call only, so a missing driver must give E_FAIL and
  // print nothing; with the driver present, two pictures are decoded instead.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const HRESULT result = GetITECVideoDecoderFactory(kNVidia, decoder);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  if (SUCCEEDED(result)) {
    ASSERT_TRUE(decoder);
    const Clip clip = EncodeClip(640, 360, 2);
    for (int i = 0; i < 2; ++i) ExpectShows(*decoder, clip, i);
    return;
  }
  EXPECT_EQ(result, E_FAIL);
  EXPECT_FALSE(decoder);
  EXPECT_EQ(out + err, "");
}

TEST(VideoDecoderFactory, AnUnknownNameIsAnInvalidArgumentAndEmptiesTheDecoder) {
  // Matching is exact: "VOVVideoDecoderffmpeg" differs from kSoftware only in case.
  for (const char* name :
       {static_cast<const char*>(nullptr), "", "VOVVideoDecoderffmpeg", "h264"}) {
    SCOPED_TRACE(name ? name : "null");
    // Filled first with a real decoder, so the test sees the factory clear it.
    ITECVideoDecoder_var decoder = MakeDecoder();
    EXPECT_EQ(GetITECVideoDecoderFactory(name, decoder), E_INVALIDARG);
    EXPECT_FALSE(decoder);
  }
}

TEST(VideoDecoderFactory, AReplacementMakesTheDecodersUntilTheRealFactoryIsBack) {
  std::vector<std::string> asked;
  // ReplaceITECVideoDecoderFactory returns the maker it displaced; with the real factory in place,
  // that is an empty VideoDecoderMaker.
  const VideoDecoderMaker before =
      ReplaceITECVideoDecoderFactory([&asked](const char* name, ITECVideoDecoder_var& decoder) {
        asked.emplace_back(name);
        decoder = nullptr;
        return E_ABORT;
      });
  EXPECT_FALSE(before) << "the real factory is no maker of a test's";
  ITECVideoDecoder_var decoder;
  EXPECT_EQ(GetITECVideoDecoderFactory(kSoftware, decoder), E_ABORT);
  EXPECT_EQ(GetITECVideoDecoderFactory(kNVidia, decoder), E_ABORT);
  EXPECT_EQ(asked, (std::vector<std::string>{kSoftware, kNVidia}));

  // Passing `before` back restores the real factory and returns the test's lambda, which still
  // answers E_ABORT.
  const VideoDecoderMaker replaced = ReplaceITECVideoDecoderFactory(before);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced("x", decoder), E_ABORT) << "the maker given back is the test's";
  EXPECT_TRUE(MakeDecoder(kSoftware)) << "the real factory is back";
}

}  // namespace
