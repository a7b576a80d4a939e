// Feeds the bytes of a JPEG session's frame to the viewer's JPEG converter, as a rendering node
// could send them in "colorImgBuffer". A picture that comes out must be as large as it says: every
// pixel is read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "KROPixelImage.h"
#include "Vorn/Binary.h"
#include "frames/FrameImageConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Held as a received message holds a frame's bytes.
  auto message = std::make_shared<const std::vector<unsigned char>>(data, data + size);
  const Vorn::Binary frame(message, message->data(), message->size());
  KROPixelImage* image = JpegFrameConverter().ToImage(frame, 64, 48);
  if (!image) return 0;
  int width = 0, height = 0;
  image->GetSize(width, height);
  if (width <= 0 || height <= 0 ||
      image->GetByteCount() !=
          static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    std::abort();
  }
  unsigned sum = 0;
  const unsigned char* pixels = image->GetPixels();
  for (std::size_t i = 0; i < image->GetByteCount(); ++i) sum += pixels[i];
  // Kept from being optimized away.
  volatile unsigned kept = sum;
  (void)kept;
  image->Release();
  return 0;
}
