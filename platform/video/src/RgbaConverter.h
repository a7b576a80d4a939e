#pragma once

#include <memory>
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
  const unsigned char* GetPixels() const { return _Width > 0 ? _Pixels.data() : nullptr; }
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
  std::vector<unsigned char> _Pixels;
  int _Width = 0;
  int _Height = 0;
};
