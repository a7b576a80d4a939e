/*
 * Checks the in-memory JPEG codec in both directions. A synthetic four-quadrant picture is encoded
 * with WriteMemoryJPEG at quality 90, decoded back through ReadMemoryJPEGPixelImage, and compared
 * colour by colour within a tolerance. Further cases check three things: decoded pictures of one
 * size reuse a released buffer, encoding rejects qualities outside 1 to 100 without touching its
 * output, and damaged, null or non-positive input decodes to null. Most cases reach the decoder
 * through Decode, which wraps each result in a KROPtr.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "CaseName.h"
#include "HostTestImages.h"
#include "KROJpegImage.h"

namespace {

using host_test::MakeImage;
using host_test::PixelAt;
using host_test::Rgba;

// Boundaries fall at x 32 and y 24, and the sample points at x 8 and 56 and y 8 and 40 lie 24 and
// 16 pixels from them, away from compression blur at the edges.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
// Each pair of colours is far apart in at least one channel, so a tolerance of 12 cannot mistake
// one quadrant for another.
const Rgba kRed{220, 20, 20, 255};
const Rgba kGreen{20, 200, 40, 255};
const Rgba kBlue{30, 40, 210, 255};
const Rgba kWhite{250, 250, 250, 255};

// A picture of four flat quadrants: red, green above blue, white.
std::vector<unsigned char> QuadrantsJpeg() {
  // MakeImage calls the lambda with each pixel's column and row; at x 40, y 10 it returns kGreen,
  // the top-right quadrant.
  KROPtr<KROPixelImage> image = MakeImage(kWidth, kHeight, [](int x, int y) {
    const bool right = x >= kWidth / 2;
    if (y < kHeight / 2) return right ? kGreen : kRed;
    return right ? kWhite : kBlue;
  });
  std::vector<unsigned char> jpeg;
  // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function returning a
  // value; on failure the vector may stay empty, which Decode turns into a null pointer.
  EXPECT_EQ(WriteMemoryJPEG(*image, 90, jpeg), S_OK);
  return jpeg;
}

KROPtr<KROPixelImage> Decode(const std::vector<unsigned char>& jpeg) {
  // An empty vector's data() may or may not be null, so the empty case is passed as an explicit
  // null rather than left to the library.
  return KROPtr<KROPixelImage>::Adopt(ReadMemoryJPEGPixelImage(jpeg.empty() ? nullptr : jpeg.data(),
                                                               static_cast<int>(jpeg.size()), 1));
}

// JPEG is lossy, so only the colour channels get a tolerance; the alpha it does not store must
// come out fully opaque.
void ExpectNear(const Rgba& actual, const Rgba& expected) {
  for (int channel = 0; channel < 3; ++channel) {
    EXPECT_LE(std::abs(actual[channel] - expected[channel]), 12) << "channel " << channel;
  }
  EXPECT_EQ(actual[3], 255);
}

TEST(JpegImage, DecodesAnEncodedPictureToRgbaOfItsSizeAndColours) {
  KROPtr<KROPixelImage> image = Decode(QuadrantsJpeg());
  ASSERT_TRUE(image);
  int width = 0;
  int height = 0;
  image->GetSize(width, height);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  // The decoder hands back RGBA even though the source picture carries no alpha.
  EXPECT_EQ(image->GetPixelFormat(), KROPixelImage::kRGBA);
  const unsigned char* pixels = image->GetPixels();
  ExpectNear(PixelAt(pixels, kWidth, 8, 8), kRed);
  ExpectNear(PixelAt(pixels, kWidth, 56, 8), kGreen);
  ExpectNear(PixelAt(pixels, kWidth, 8, 40), kBlue);
  ExpectNear(PixelAt(pixels, kWidth, 56, 40), kWhite);
}

// A stream of pictures reuses their memory, never while a picture (or a texture sharing it) holds
// it.
TEST(JpegImage, APicturesMemoryServesTheNextPictureOfItsSizeOnceLetGo) {
  const std::vector<unsigned char> jpeg = QuadrantsJpeg();
  KROPtr<KROPixelImage> first = Decode(jpeg);
  KROPtr<KROPixelImage> second = Decode(jpeg);
  ASSERT_TRUE(first && second);
  // While both pictures are held, each must have its own buffer.
  EXPECT_NE(first->GetPixels(), second->GetPixels());
  const unsigned char* letGo = first->GetPixels();
  // Assigning null drops the last reference to the first picture, which frees its buffer for the
  // next picture of the same size.
  first = nullptr;
  KROPtr<KROPixelImage> third = Decode(jpeg);
  ASSERT_TRUE(third);
  // A decode of the same size picks up exactly the buffer let go above.
  EXPECT_EQ(third->GetPixels(), letGo);
  // The still-held second picture kept its pixels through the third decode.
  ExpectNear(PixelAt(second->GetPixels(), kWidth, 8, 8), kRed);
}

TEST(JpegImage, EncodingRefusesQualitiesOutsideOneToAHundredAndKeepsTheOutput) {
  KROPtr<KROPixelImage> image = MakeImage(8, 8, [](int, int) { return kRed; });
  // Output with known bytes shows whether a refused call cleared or overwrote it.
  std::vector<unsigned char> jpeg{1, 2, 3};
  // 0 and 101 are the nearest values on either side of the accepted range.
  EXPECT_EQ(WriteMemoryJPEG(*image, 0, jpeg), E_INVALIDARG);
  EXPECT_EQ(WriteMemoryJPEG(*image, 101, jpeg), E_INVALIDARG);
  EXPECT_EQ(jpeg, (std::vector<unsigned char>{1, 2, 3}));
}

// A damaged copy of the quadrants picture; each copy is its own exactly sized allocation, so
// that ASan catches a read past its end.
struct DamagedJpeg {
  const char* name;
  // Takes the vector by value and returns the damaged copy, so each case damages its own fresh
  // encode.
  std::vector<unsigned char> (*damage)(std::vector<unsigned char> jpeg);
};

// Multiplies before dividing, rounding down, so a 1000-byte file cut at 9/10 keeps 900 bytes and
// at 1/20 keeps 50.
std::vector<unsigned char> KeepFraction(std::vector<unsigned char> jpeg, int numerator,
                                        int denominator) {
  jpeg.resize(jpeg.size() * numerator / denominator);
  // shrink_to_fit is only a request under the standard, but it asks for the exactly sized
  // allocation ASan needs.
  jpeg.shrink_to_fit();
  return jpeg;
}

class DamagedJpegTest : public testing::TestWithParam<DamagedJpeg> {};

TEST_P(DamagedJpegTest, DecodesToNull) {
  EXPECT_FALSE(Decode(GetParam().damage(QuadrantsJpeg())));
}

INSTANTIATE_TEST_SUITE_P(
    JpegImage, DamagedJpegTest,
    testing::Values(
        DamagedJpeg{"StartMarkerOnly",
                    [](std::vector<unsigned char> j) {
                      // Only the two-byte start-of-image marker is left.
                      j.resize(2);
                      j.shrink_to_fit();
                      return j;
                    }},
        DamagedJpeg{"CutInTheHeaders",
                    [](std::vector<unsigned char> j) { return KeepFraction(j, 1, 20); }},
        DamagedJpeg{"CutHalfway",
                    [](std::vector<unsigned char> j) { return KeepFraction(j, 1, 2); }},
        DamagedJpeg{"CutBeforeTheLastBlocks",
                    [](std::vector<unsigned char> j) { return KeepFraction(j, 9, 10); }},
        DamagedJpeg{"EndMarkerMissing",
                    [](std::vector<unsigned char> j) {
                      // Drops the final two bytes, where a JPEG's end-of-image marker sits.
                      j.resize(j.size() - 2);
                      j.shrink_to_fit();
                      return j;
                    }},
        DamagedJpeg{"StartMarkerOverwritten",
                    [](std::vector<unsigned char> j) {
                      // JPEG markers begin with 0xFF, so zeroing the first byte leaves no start
                      // marker.
                      j[0] = 0x00;
                      return j;
                    }},
        DamagedJpeg{"ScanDataOverwrittenByMarkers",
                    [](std::vector<unsigned char> j) {
                      // Sixteen 0xFF bytes from the middle of the file on, inside the compressed
                      // data.
                      for (std::size_t i = j.size() / 2; i < j.size() / 2 + 16; ++i) j[i] = 0xFF;
                      return j;
                    }},
        DamagedJpeg{"NotAJpegAtAll",
                    [](std::vector<unsigned char> j) {
                      // Every byte becomes its index times 31, truncated to a byte, so not even
                      // the first marker survives.
                      for (std::size_t i = 0; i < j.size(); ++i)
                        j[i] = static_cast<unsigned char>(i * 31);
                      return j;
                    }}),
    host_test::CaseName());

// Calls the reader directly, bypassing Decode's null substitution, so each bad argument is checked
// alone: a null buffer with a real length, and zero or negative lengths with real data.
TEST(JpegImage, NullOrNonPositiveSizesDecodeToNull) {
  const std::vector<unsigned char> jpeg = QuadrantsJpeg();
  EXPECT_EQ(ReadMemoryJPEGPixelImage(nullptr, static_cast<int>(jpeg.size()), 1), nullptr);
  EXPECT_EQ(ReadMemoryJPEGPixelImage(jpeg.data(), 0, 1), nullptr);
  EXPECT_EQ(ReadMemoryJPEGPixelImage(jpeg.data(), -1, 1), nullptr);
}

}  // namespace
