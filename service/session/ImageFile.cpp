/*
 * Writes rendered RGBA pixels into an in-memory JPEG or PNG file, choosing the encoder by
 * ImageFileType, and maps the one-byte codes of requests to that type. Both encoders take the rows
 * bottom row first and write them top row first: JPEG through TurboJPEG's bottom-up flag, PNG
 * through a negative row stride. Each JPEG call starts and destroys its own TurboJPEG compressor,
 * and no state lives between calls.
 */
#include "session/ImageFile.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <memory>

namespace Service {

namespace {

bool EncodeJpeg(const unsigned char* rgba, int width, int height, int quality,
                std::vector<std::uint8_t>& file, std::string& error) {
  const std::unique_ptr<void, int (*)(tjhandle)> compressor(tjInitCompress(), tjDestroy);
  if (!compressor) {
    error = "libjpeg-turbo could not start a compressor";
    return false;
  }
  // High qualities keep full colour resolution: quality 92 gives 4:4:4, while 70 gives 4:2:0 with
  // the chroma halved each way.
  const int subsampling = quality >= 90 ? TJSAMP_444 : TJSAMP_420;
  // tjBufSize is the worst case for these sides, so with TJFLAG_NOREALLOC the compressor writes
  // into the vector's own storage and size comes back as the bytes used.
  file.resize(tjBufSize(width, height, subsampling));
  unsigned char* out = file.data();
  unsigned long size = file.size();
  if (tjCompress2(compressor.get(), rgba, width, 0, height, TJPF_RGBA, &out, &size, subsampling,
                  quality, TJFLAG_NOREALLOC | TJFLAG_BOTTOMUP) != 0) {
    error = std::string("JPEG compression failed: ") + tjGetErrorStr2(compressor.get());
    return false;
  }
  file.resize(size);
  return true;
}

bool EncodePng(const unsigned char* rgba, int width, int height, std::vector<std::uint8_t>& file,
               std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  // A negative stride walks the rows from the last in memory, the top one, to the first.
  const png_int_32 stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
  // Rendered pictures compress well: most fit a quarter of their pixels' bytes at the first try;
  // a bigger one is written again into the room libpng then asks for.
  png_alloc_size_t room = static_cast<png_alloc_size_t>(width) * height + 4096;
  // A failure that leaves size above room means the buffer was short, and size is then what libpng
  // needs. For example, 100 x 100 starts at 14096 bytes and, if 20000 are needed, tries once more
  // with 20000. Any other failure stops at once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    file.resize(room);
    png_alloc_size_t size = room;
    if (png_image_write_to_memory(&image, file.data(), &size, 0, rgba, stride, nullptr)) {
      file.resize(size);
      return true;
    }
    if (size <= room) break;
    room = size;
  }
  error = std::string("PNG compression failed: ") + image.message;
  return false;
}

}  // namespace

std::optional<ImageFileType> ImageFileTypeOf(std::uint8_t code) {
  switch (code) {
    case static_cast<std::uint8_t>(ImageFileType::Jpeg):
      return ImageFileType::Jpeg;
    case static_cast<std::uint8_t>(ImageFileType::Png):
      return ImageFileType::Png;
  }
  return std::nullopt;
}

std::string ImageFileTypeNames() {
  return "0 (JPEG), 1 (PNG)";
}

bool EncodeImageFile(ImageFileType type, const unsigned char* rgba, int width, int height,
                     int quality, std::vector<std::uint8_t>& file, std::string& error) {
  // Every type other than Png takes the JPEG path.
  if (type == ImageFileType::Png) return EncodePng(rgba, width, height, file, error);
  return EncodeJpeg(rgba, width, height, quality, file, error);
}

}  // namespace Service
