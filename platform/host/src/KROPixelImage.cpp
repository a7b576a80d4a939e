/*
 * Builds RGBA pixel images, first checking the size with ByteCount and then settling who owns the
 * pixels. The owner can be a private copy, adopted memory freed with delete[], no one (the caller
 * keeps the memory), or an owner shared with other holders. An image keeps its owner, if it has
 * one, next to the pointer to its first pixel, so owned pixels live at least as long as the image.
 */
#include "KROPixelImage.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

KRO_IMPLEMENT_CLASS(KROPixelImage, KROBaseUnknown)

std::size_t KROPixelImage::ByteCount(int width, int height, int pixelFormat) {
  // Zero means refused, and the creators treat it as a bad size or format; for example,
  // ByteCount(0, 10, kRGBA) and any format other than RGBA give 0.
  if (width <= 0 || height <= 0 || pixelFormat != kRGBA) return 0;
  constexpr std::uint64_t kBytesPerPixel = 4;
  // Below 2^62 for any two ints, so this product cannot wrap.
  const std::uint64_t pixelCount =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  // No allocation may exceed PTRDIFF_MAX bytes.
  constexpr auto kMaxBytes = static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());
  // Caps the size at PTRDIFF_MAX bytes: 65536 × 65536 pixels is 16 GiB and passes with a 64-bit
  // ptrdiff_t but is refused with a 32-bit one.
  if (pixelCount > kMaxBytes / kBytesPerPixel) return 0;
  return static_cast<std::size_t>(pixelCount * kBytesPerPixel);
}

KROPixelImage* KROPixelImage::Create(int width, int height, int pixelFormat, unsigned char* pixels,
                                     int ownership) {
  const std::size_t bytes = ByteCount(width, height, pixelFormat);
  // A null pixel pointer is refused even for wrapping, so every image made here points at pixels.
  if (bytes == 0 || !pixels) return nullptr;
  switch (ownership) {
    case kCopyPixels: {
      std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[bytes]);
      // A failed allocation returns null instead of throwing.
      if (!copy) return nullptr;
      std::memcpy(copy.get(), pixels, bytes);
      const unsigned char* view = copy.get();
      // The pointer was taken before the move, which leaves copy empty.
      return new KROPixelImage(width, height, pixelFormat, view,
                               std::shared_ptr<unsigned char[]>(std::move(copy)));
    }
    case kAdoptPixels:
      // The image takes over the caller's buffer and frees it with delete[] once its last owner
      // lets go, so the buffer must come from new[].
      return new KROPixelImage(width, height, pixelFormat, pixels,
                               std::shared_ptr<unsigned char[]>(pixels));
    case kWrapPixels:
      // With no owner, the caller must keep the pixels alive for the image's whole life.
      return new KROPixelImage(width, height, pixelFormat, pixels, nullptr);
    default:
      return nullptr;
  }
}

KROPixelImage* KROPixelImage::CreateShared(int width, int height, int pixelFormat,
                                           const unsigned char* pixels,
                                           std::shared_ptr<const void> owner) {
  // Unlike Create, a null owner is refused, so a shared image always holds something that keeps
  // its pixels alive.
  if (ByteCount(width, height, pixelFormat) == 0 || !pixels || !owner) return nullptr;
  return new KROPixelImage(width, height, pixelFormat, pixels, std::move(owner));
}

KROPixelImage::KROPixelImage(int width, int height, int pixelFormat, const unsigned char* pixels,
                             std::shared_ptr<const void> owner)
    : _Width(width),
      _Height(height),
      _PixelFormat(pixelFormat),
      _Owner(std::move(owner)),
      _Pixels(pixels) {}

KROPixelImage::~KROPixelImage() = default;
