/*
 * Tests the four ways a KROPixelImage can come by its pixels: wrapping the caller's buffer,
 * adopting it, copying it, or sharing memory kept alive by a shared_ptr owner. Each case checks
 * where GetPixels points and which side frees the memory. Lifetime mistakes surface as ASan
 * reports of use after free, double free or leaks rather than as failed expectations. Further
 * cases cover the arguments Create refuses, a refusal leaving an adopted buffer with the caller,
 * and ByteCount on large sizes.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "CaseName.h"
#include "KROPixelImage.h"
#include "KROPtr.h"

namespace {

// Ownership is a plain int, so callers can also pass values outside the named constants.
KROPtr<KROPixelImage> Create(int width, int height, unsigned char* pixels, int ownership) {
  return KROPtr<KROPixelImage>::Adopt(
      KROPixelImage::Create(width, height, KROPixelImage::kRGBA, pixels, ownership));
}

TEST(PixelImage, WrappedPixelsStayTheCallersAndOutliveTheImage) {
  // 2 by 2 RGBA pixels take 16 bytes, every one set to 7.
  std::vector<unsigned char> caller(2 * 2 * 4, 7);
  {
    KROPtr<KROPixelImage> image = Create(2, 2, caller.data(), KROPixelImage::kWrapPixels);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetPixels(), caller.data());
  }
  // Freed by the image, the buffer would now be a use after free under ASan.
  caller[0] = 9;
  // Byte 15, the last, still holds 7, so the image wrote nothing into the buffer it wrapped.
  EXPECT_EQ(caller[15], 7);
}

TEST(PixelImage, AdoptedPixelsAreUsedInPlaceAndFreedWithTheImage) {
  // The () zero-initialises the twelve bytes, and the image, not the test, must free them.
  auto* pixels = new unsigned char[3 * 1 * 4]();
  KROPtr<KROPixelImage> image = Create(3, 1, pixels, KROPixelImage::kAdoptPixels);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetPixels(), pixels);
  // Not freed by the image, the buffer would be a leak under ASan.
}

TEST(PixelImage, CopiedPixelsDoNotFollowTheCallersBuffer) {
  std::vector<unsigned char> caller(1 * 2 * 4, 3);
  KROPtr<KROPixelImage> image = Create(1, 2, caller.data(), KROPixelImage::kCopyPixels);
  ASSERT_TRUE(image);
  EXPECT_NE(image->GetPixels(), caller.data());
  // Zeroing the caller's buffer after Create shows the copy is independent: byte 7, the last of 1
  // by 2 by 4, still reads 3.
  caller.assign(caller.size(), 0);
  EXPECT_EQ(image->GetPixels()[7], 3);
  int width = 0;
  int height = 0;
  image->GetSize(width, height);
  EXPECT_EQ(width, 1);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(image->GetPixelFormat(), KROPixelImage::kRGBA);
  // 1 by 2 pixels at 4 bytes each make 8 bytes.
  EXPECT_EQ(image->GetByteCount(), 8u);
}

TEST(PixelImage, SharedPixelsLiveAsLongAsTheirOwner) {
  // One spare byte ahead of the pixels means the image gets a pointer into the middle of the
  // owner's allocation, not its start.
  auto owner = std::make_shared<std::vector<unsigned char>>(2 * 1 * 4 + 1, 5);
  KROPtr<KROPixelImage> image = KROPtr<KROPixelImage>::Adopt(
      KROPixelImage::CreateShared(2, 1, KROPixelImage::kRGBA, owner->data() + 1, owner));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetPixels(), owner->data() + 1);
  // A weak_ptr watches the vector without keeping it alive.
  const std::weak_ptr<std::vector<unsigned char>> watcher = owner;
  owner = nullptr;
  // With the test's shared_ptr reset, only the image's reference can keep the vector alive.
  EXPECT_FALSE(watcher.expired());
  EXPECT_EQ(image->GetPixelOwner(), watcher.lock());
  EXPECT_EQ(image->GetPixels()[7], 5);

  const unsigned char pixels[4] = {};
  // A shared image needs an owner, and a zero width is refused even with one.
  EXPECT_FALSE(KROPixelImage::CreateShared(1, 1, KROPixelImage::kRGBA, pixels, nullptr));
  EXPECT_FALSE(KROPixelImage::CreateShared(0, 1, KROPixelImage::kRGBA, pixels, watcher.lock()));
}

// What a texture may share: the pixels an image keeps alive, never those its caller keeps.
TEST(PixelImage, OnlyWrappedPixelsHaveNoOwner) {
  std::vector<unsigned char> caller(4, 1);
  // Each image is a temporary released at the end of its statement, so ASan also checks that the
  // adopted buffer is freed.
  EXPECT_FALSE(Create(1, 1, caller.data(), KROPixelImage::kWrapPixels)->GetPixelOwner());
  EXPECT_TRUE(Create(1, 1, caller.data(), KROPixelImage::kCopyPixels)->GetPixelOwner());
  EXPECT_TRUE(Create(1, 1, new unsigned char[4](), KROPixelImage::kAdoptPixels)->GetPixelOwner());
}

// Each case breaks one argument and keeps the rest acceptable.
struct RefusedImage {
  const char* name;
  int width;
  int height;
  int pixelFormat;
  bool nullPixels;
  int ownership;
};

class RefusedImageTest : public testing::TestWithParam<RefusedImage> {};

TEST_P(RefusedImageTest, IsNullAndLeavesThePixelsToTheCaller) {
  const RefusedImage& c = GetParam();
  // Every case except NullPixels gets a real buffer, so only the named argument is at fault.
  auto* pixels = new unsigned char[16]();
  EXPECT_EQ(KROPixelImage::Create(c.width, c.height, c.pixelFormat, c.nullPixels ? nullptr : pixels,
                                  c.ownership),
            nullptr);
  delete[] pixels;  // a double free under ASan if a refused adoption had taken them
}

INSTANTIATE_TEST_SUITE_P(
    PixelImage, RefusedImageTest,
    testing::Values(RefusedImage{"ZeroWidth", 0, 2, KROPixelImage::kRGBA, false, 1},
                    RefusedImage{"NegativeHeight", 2, -1, KROPixelImage::kRGBA, false, 1},
                    RefusedImage{"NullPixels", 2, 2, KROPixelImage::kRGBA, true, 0},
                    RefusedImage{"UnknownFormat", 2, 2, 4, false, 1},
                    RefusedImage{"UnknownOwnership", 2, 2, KROPixelImage::kRGBA, false, 3},
                    RefusedImage{"ByteCountBeyondMemory", INT_MAX, INT_MAX, KROPixelImage::kRGBA,
                                 false, 1}),
    host_test::CaseName());

TEST(PixelImage, ByteCountsAreComputedWithoutWrapping) {
  // 65536 by 65536 by 4 is 2 to the 34th, 17179869184, beyond 32 bits, so the count cannot be an
  // int product.
  EXPECT_EQ(KROPixelImage::ByteCount(65536, 65536, KROPixelImage::kRGBA), 17179869184u);
  // The largest dimensions yield 0 rather than a product.
  EXPECT_EQ(KROPixelImage::ByteCount(INT_MAX, INT_MAX, KROPixelImage::kRGBA), 0u);
}

}  // namespace
