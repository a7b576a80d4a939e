#pragma once

#include <cstddef>
#include <memory>

#include "KROBaseUnknown.h"

// An image of width × height pixels, rows stored one after the other without padding. Its pixels
// never change, so that whoever holds what keeps them alive (a texture showing the image) may
// share them instead of copying them.
class KROPixelImage : public KROBaseUnknown {
  KRO_DECLARE_CLASS(KROPixelImage)
 public:
  // Pixel formats.
  static constexpr int kRGBA = 3;  // 4 bytes a pixel: red, green, blue, alpha

  // What Create does with the caller's pixels.
  static constexpr int kCopyPixels = 0;
  static constexpr int kAdoptPixels = 1;  // allocated with new unsigned char[]; freed by the last
                                          // holder, the image or one sharing its pixels
  static constexpr int kWrapPixels = 2;   // neither owned nor freed: must outlive the image

  // A new image holding one reference, or null for a non-positive size, a byte count that does
  // not fit in memory, null pixels, or an unknown format or ownership. On failure the caller
  // keeps its pixels, whatever the ownership asked.
  static KROPixelImage* Create(int width, int height, int pixelFormat, unsigned char* pixels,
                               int ownership);
  // A new image of pixels that `owner` keeps alive, such as a received message holding them. Null
  // where Create would be, and for a null owner.
  static KROPixelImage* CreateShared(int width, int height, int pixelFormat,
                                     const unsigned char* pixels,
                                     std::shared_ptr<const void> owner);

  // Bytes of an image of that size and format, or 0 when the size is not positive, the format is
  // unknown or the count exceeds what one allocation can hold.
  static std::size_t ByteCount(int width, int height, int pixelFormat);

  void GetSize(int& width, int& height) const {
    width = _Width;
    height = _Height;
  }
  int GetPixelFormat() const { return _PixelFormat; }
  const unsigned char* GetPixels() const { return _Pixels; }
  std::size_t GetByteCount() const { return ByteCount(_Width, _Height, _PixelFormat); }
  // What keeps the pixels alive, for a holder that outlives the image; null for wrapped pixels,
  // which stay the caller's.
  const std::shared_ptr<const void>& GetPixelOwner() const { return _Owner; }

 protected:
  ~KROPixelImage() override;

 private:
  KROPixelImage(int width, int height, int pixelFormat, const unsigned char* pixels,
                std::shared_ptr<const void> owner);

  const int _Width;
  const int _Height;
  const int _PixelFormat;
  const std::shared_ptr<const void> _Owner;
  const unsigned char* const _Pixels;
};
