/*
 * Checks how a texture made by VisTextureFactory holds an image's pixels. Pixels that an image
 * only wraps are copied, and pixels an image owns are shared and kept alive. Update takes only an
 * image of the texture's own size. Solid builds an owning one-colour image. Wrapped builds an
 * image over a caller's vector, so a test can overwrite the vector afterwards and see whether the
 * texture kept its own copy.
 */
#include <gtest/gtest.h>

#include <vector>

#include "HostTestImages.h"
#include "VisTextureFactory.h"

namespace {

using host_test::MakeImage;
using host_test::PixelAt;
using host_test::Rgba;

// Every pixel is {red, 0, 0, 255}, so a test tells two images apart by the first byte of any
// pixel.
KROPtr<KROPixelImage> Solid(int width, int height, unsigned char red) {
  return MakeImage(width, height, [red](int, int) { return Rgba{red, 0, 0, 255}; });
}

TEST(Texture, HoldsItsOwnCopyOfTheImage) {
  std::vector<unsigned char> pixels{1, 2, 3, 4, 5, 6, 7, 8};
  // The image only wraps `pixels`, so the texture still has data after the release and the zeroing
  // below only if it made a copy.
  auto* wrapped =
      KROPixelImage::Create(2, 1, KROPixelImage::kRGBA, pixels.data(), KROPixelImage::kWrapPixels);
  IVisTexturePtr texture = VisTextureFactory::CreateTexture(wrapped, true, true);
  wrapped->Release();
  ASSERT_TRUE(texture);
  pixels.assign(pixels.size(), 0);
  int width = 0;
  int height = 0;
  texture->GetSize(width, height);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 1);
  // With width 2, pixel (1, 0) starts at byte 4, so the texture must still hold bytes 5 to 8 of
  // the vector rather than the zeros written into it.
  EXPECT_EQ(PixelAt(texture->GetPixels(), 2, 1, 0), (Rgba{5, 6, 7, 8}));
  // Creating a texture does not count as an update.
  EXPECT_EQ(texture->GetUpdateCount(), 0u);
  EXPECT_FALSE(VisTextureFactory::CreateTexture(nullptr, false, false));
}

// Pixels wrapped by an image stay its caller's: the texture copies them, into the same storage
// from one update to the next.
KROPtr<KROPixelImage> Wrapped(int width, int height, std::vector<unsigned char>& pixels) {
  // Adopt takes the reference Create returns, so the image goes when the temporary KROPtr does, at
  // the end of the caller's full expression.
  return KROPtr<KROPixelImage>::Adopt(KROPixelImage::Create(
      width, height, KROPixelImage::kRGBA, pixels.data(), KROPixelImage::kWrapPixels));
}

TEST(Texture, UpdatesInPlaceFromAnImageOfItsSize) {
  std::vector<unsigned char> first(3 * 2 * 4, 10);
  std::vector<unsigned char> second(3 * 2 * 4, 99);
  IVisTexturePtr texture =
      VisTextureFactory::CreateTexture(Wrapped(3, 2, first).Get(), false, false);
  // The address is kept so that the check after Update proves the new pixels went into the same
  // storage.
  const unsigned char* storage = texture->GetPixels();
  EXPECT_EQ(texture->Update(Wrapped(3, 2, second).Get(), 0, false, false), S_OK);
  EXPECT_EQ(texture->GetPixels(), storage);
  EXPECT_EQ(PixelAt(texture->GetPixels(), 3, 2, 1)[0], 99);
  EXPECT_EQ(texture->GetUpdateCount(), 1u);
}

// A picture reaches the screen without a copy: the texture shows the very pixels of an image that
// keeps them alive, and keeps them alive itself once the image is gone.
TEST(Texture, SharesThePixelsOfAnImageThatKeepsThemAlive) {
  KROPtr<KROPixelImage> first = Solid(3, 2, 10);
  IVisTexturePtr texture = VisTextureFactory::CreateTexture(first.Get(), false, false);
  // The texture points straight at the image's own buffer, with no copy.
  EXPECT_EQ(texture->GetPixels(), first->GetPixels());
  KROPtr<KROPixelImage> second = Solid(3, 2, 99);
  EXPECT_EQ(texture->Update(second.Get(), 0, false, false), S_OK);
  EXPECT_EQ(texture->GetPixels(), second->GetPixels());
  // This drops the test's last reference to the second image, so the read below passes only if the
  // texture holds those pixels itself.
  second = nullptr;
  EXPECT_EQ(PixelAt(texture->GetPixels(), 3, 2, 1)[0], 99);  // a use after free under ASan
}

TEST(Texture, CopiesWrappedPixelsWithoutWritingOverPixelsItShared) {
  KROPtr<KROPixelImage> shared = Solid(3, 2, 10);
  IVisTexturePtr texture = VisTextureFactory::CreateTexture(shared.Get(), false, false);
  std::vector<unsigned char> wrapped(3 * 2 * 4, 99);
  // Copying into the buffer the texture shared would change the first image, which the last check
  // proves still reads 10.
  EXPECT_EQ(texture->Update(Wrapped(3, 2, wrapped).Get(), 0, false, false), S_OK);
  wrapped.assign(wrapped.size(), 0);
  EXPECT_EQ(PixelAt(texture->GetPixels(), 3, 2, 1)[0], 99);
  EXPECT_EQ(PixelAt(shared->GetPixels(), 3, 2, 1)[0], 10);
}

TEST(Texture, RefusesAnUpdateThatWouldChangeItsSize) {
  IVisTexturePtr texture = VisTextureFactory::CreateTexture(Solid(3, 2, 10).Get(), false, false);
  // A 2×3 image has the same pixel count as 3×2 and is still refused, as are a wider image and
  // null. Each refusal returns a negative HRESULT and leaves pixels and update count alone.
  EXPECT_LT(texture->Update(Solid(2, 3, 99).Get(), 0, false, false), 0);
  EXPECT_LT(texture->Update(Solid(4, 2, 99).Get(), 0, false, false), 0);
  EXPECT_LT(texture->Update(nullptr, 0, false, false), 0);
  EXPECT_EQ(PixelAt(texture->GetPixels(), 3, 2, 1)[0], 10);
  EXPECT_EQ(texture->GetUpdateCount(), 0u);
}

}  // namespace
