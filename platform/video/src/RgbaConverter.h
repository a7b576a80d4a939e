#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

struct AVFrame;
struct SwsContext;

// Turns decoded pictures into rows of 4-byte RGBA pixels, one row after the other, in memory it
// owns and reuses from one picture to the next. Its scaler is made again only when the pictures'
// size, pixel format or colour description changes.
class RgbaConverter {
 public:
  RgbaConverter();
  ~RgbaConverter();
  RgbaConverter(const RgbaConverter&) = delete;
  RgbaConverter& operator=(const RgbaConverter&) = delete;

  // Converts `frame`; false, with no picture, for a pixel format libswscale cannot read.
  bool Convert(const AVFrame& frame);
  // The last converted picture; null and zeros after a failed Convert.
  const unsigned char* GetPixels() const { return _Width > 0 ? _Memory.get() + kOffset : nullptr; }
  // Hands the last picture over to `owner`: its memory is not converted into again while owner
  // holds it. The address `headroom` (at most kOffset) bytes in front of its pixels; null
  // without a picture.
  unsigned char* Take(std::shared_ptr<const void>& owner, std::size_t headroom);
  int GetWidth() const { return _Width; }
  int GetHeight() const { return _Height; }
  int GetByteCount() const { return _Width * _Height * 4; }
  void Clear() { _Width = _Height = 0; }

 private:
  struct ScalerDeleter {
    void operator()(SwsContext* scaler) const;
  };
  bool PrepareScaler(const AVFrame& frame);

  std::unique_ptr<SwsContext, ScalerDeleter> _Scaler;
  // What the scaler was made for.
  int _SourceWidth = 0;
  int _SourceHeight = 0;
  int _SourceFormat = -1;
  int _SourceColorSpace = -1;
  int _SourceRange = -1;
  // Pixels start this far into their memory: room in front for whoever takes them, and rows
  // aligned for libswscale's vector stores.
  static constexpr std::size_t kOffset = 64;
  // Memory of pictures nobody holds any more, kept for the next ones, so that a stream does not
  // fault in fresh pages for every picture. Its holders give it back from their own threads; the
  // lock orders what they read before what is converted into it again.
  struct Spares {
    std::mutex mutex;
    std::vector<std::pair<std::unique_ptr<unsigned char[]>, std::size_t>> memories;
  };
  static constexpr std::size_t kKeptMemories = 4;
  // Memory of `size` bytes that goes back to the spares when its last holder lets go.
  std::shared_ptr<unsigned char[]> FreeMemory(std::size_t size);
  const std::shared_ptr<Spares> _Spares = std::make_shared<Spares>();
  std::shared_ptr<unsigned char[]> _Memory;
  int _Width = 0;
  int _Height = 0;
};
