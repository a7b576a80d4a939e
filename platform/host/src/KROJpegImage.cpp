#include "KROJpegImage.h"

#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

// Larger pictures than any screen a view can fill are refused before allocating for them, so a
// header claiming 65500 × 65500 pixels cannot make the decoder ask for 17 GB.
constexpr int kMaxJpegSide = 16384;

struct TurboJpegHandleDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboJpegHandle = std::unique_ptr<void, TurboJpegHandleDeleter>;

// Memory of decoded pictures, kept when the last holder of a picture (the texture showing it) lets
// it go, for the next picture of that size: a stream of pictures then does not map and fault in a
// picture's worth of memory for each one. Bounded, and emptied when pictures change size.
class PictureMemory {
 public:
  static std::shared_ptr<unsigned char[]> Take(std::size_t bytes) {
    PictureMemory& pool = Instance();
    std::unique_ptr<unsigned char[]> memory;
    {
      std::lock_guard lock(pool._Mutex);
      // The latest given back first: the likeliest to be still in the caches.
      const auto spare = std::find_if(pool._Spares.rbegin(), pool._Spares.rend(),
                                      [bytes](const Spare& s) { return s.bytes == bytes; });
      if (spare != pool._Spares.rend()) {
        memory = std::move(spare->memory);
        pool._Spares.erase(std::next(spare).base());
        pool._Kept -= bytes;
      } else {
        pool._Spares.clear();
        pool._Kept = 0;
      }
    }
    if (!memory) memory.reset(new (std::nothrow) unsigned char[bytes]);
    if (!memory) return nullptr;
    return std::shared_ptr<unsigned char[]>(memory.release(),
                                            [bytes](unsigned char* given) { Give(given, bytes); });
  }

 private:
  struct Spare {
    std::unique_ptr<unsigned char[]> memory;
    std::size_t bytes;
  };
  static constexpr std::size_t kMostKept = std::size_t{64} << 20;

  static PictureMemory& Instance() {
    static PictureMemory* const pool = new PictureMemory;  // pictures may go back during exit
    return *pool;
  }
  static void Give(unsigned char* given, std::size_t bytes) {
    std::unique_ptr<unsigned char[]> memory(given);  // freed after the lock, unless kept
    PictureMemory& pool = Instance();
    std::lock_guard lock(pool._Mutex);
    if (pool._Kept + bytes > kMostKept) return;
    pool._Kept += bytes;
    pool._Spares.push_back({std::move(memory), bytes});
  }

  std::mutex _Mutex;
  std::vector<Spare> _Spares;
  std::size_t _Kept = 0;
};

}  // namespace

KROPixelImage* ReadMemoryJPEGPixelImage(const unsigned char* data, int size,
                                        int /*readOnlyState*/) {
  if (!data || size <= 0) return nullptr;
  const TurboJpegHandle decoder(tjInitDecompress());
  if (!decoder) return nullptr;
  const auto jpegSize = static_cast<unsigned long>(size);
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(decoder.get(), data, jpegSize, &width, &height, &subsampling,
                          &colorspace) != 0) {
    return nullptr;
  }
  if (width > kMaxJpegSide || height > kMaxJpegSide) return nullptr;
  const std::size_t bytes = KROPixelImage::ByteCount(width, height, KROPixelImage::kRGBA);
  if (bytes == 0) return nullptr;
  const std::shared_ptr<unsigned char[]> pixels = PictureMemory::Take(bytes);
  if (!pixels) return nullptr;
  // A warning (such as a premature end of data) fails the decode too: tjDecompress2 reports it
  // with -1, and stopping on it saves decoding the rest of a picture that is thrown away.
  if (tjDecompress2(decoder.get(), data, jpegSize, pixels.get(), width, 0, height, TJPF_RGBA,
                    TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
    return nullptr;
  }
  return KROPixelImage::CreateShared(width, height, KROPixelImage::kRGBA, pixels.get(), pixels);
}

HRESULT WriteMemoryJPEG(const KROPixelImage& image, int quality, std::vector<unsigned char>& jpeg) {
  if (quality < 1 || quality > 100 || image.GetPixelFormat() != KROPixelImage::kRGBA) {
    return E_INVALIDARG;
  }
  int width = 0;
  int height = 0;
  image.GetSize(width, height);
  if (width > kMaxJpegSide || height > kMaxJpegSide) return E_INVALIDARG;
  const TurboJpegHandle encoder(tjInitCompress());
  if (!encoder) return E_FAIL;
  // The worst-case size lets the encoder write into our buffer instead of one of its own.
  unsigned long jpegSize = tjBufSize(width, height, TJSAMP_420);
  std::vector<unsigned char> encoded(jpegSize);
  unsigned char* output = encoded.data();
  if (tjCompress2(encoder.get(), image.GetPixels(), width, 0, height, TJPF_RGBA, &output, &jpegSize,
                  TJSAMP_420, quality, TJFLAG_NOREALLOC) != 0) {
    return E_FAIL;
  }
  encoded.resize(jpegSize);
  jpeg.swap(encoded);
  return S_OK;
}
