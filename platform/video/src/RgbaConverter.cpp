#include "RgbaConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstddef>
#include <cstring>

void RgbaConverter::ScalerDeleter::operator()(SwsContext* scaler) const {
  sws_freeContext(scaler);
}

RgbaConverter::RgbaConverter() = default;
RgbaConverter::~RgbaConverter() = default;

bool RgbaConverter::Convert(const AVFrame& frame) {
  Clear();
  if (frame.width <= 0 || frame.height <= 0 || !PrepareScaler(frame)) return false;
  // libswscale's x86 converters write groups of 8 pixels and, into rows packed tight, leave the
  // last (width mod 8) pixels of every row unwritten. Rows padded to 16 pixels get all of theirs;
  // they are closed up afterwards.
  const int rowBytes = frame.width * 4;
  const int paddedRowBytes = (frame.width + 15) / 16 * 16 * 4;
  const std::size_t bytes = static_cast<std::size_t>(paddedRowBytes) * frame.height;
  // Grows only: a stream of one size converts into the same memory every time.
  if (_Pixels.size() < bytes) _Pixels.resize(bytes);
  unsigned char* const rows[4] = {_Pixels.data(), nullptr, nullptr, nullptr};
  const int rowStrides[4] = {paddedRowBytes, 0, 0, 0};
  if (sws_scale(_Scaler.get(), frame.data, frame.linesize, 0, frame.height, rows, rowStrides) !=
      frame.height) {
    return false;
  }
  if (paddedRowBytes != rowBytes) {
    for (std::size_t row = 1; row < static_cast<std::size_t>(frame.height); ++row) {
      std::memmove(&_Pixels[row * rowBytes], &_Pixels[row * paddedRowBytes], rowBytes);
    }
  }
  _Width = frame.width;
  _Height = frame.height;
  return true;
}

bool RgbaConverter::PrepareScaler(const AVFrame& frame) {
  if (_Scaler && frame.width == _SourceWidth && frame.height == _SourceHeight &&
      frame.format == _SourceFormat && frame.colorspace == _SourceColorSpace &&
      frame.color_range == _SourceRange) {
    return true;
  }
  const auto format = static_cast<AVPixelFormat>(frame.format);
  _Scaler.reset();
  if (!sws_isSupportedInput(format)) return false;
  // Same size in and out: libswscale then only converts colours, with no scaling filter at work.
  _Scaler.reset(sws_getContext(frame.width, frame.height, format, frame.width, frame.height,
                               AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!_Scaler) return false;
  // The stream says which YUV matrix and range it was encoded with (BT.709 for most HD encoders);
  // libswscale would otherwise take BT.601, limited range. Unsaid, BT.601 it is.
  const int fullRange = frame.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
  sws_setColorspaceDetails(_Scaler.get(), sws_getCoefficients(frame.colorspace), fullRange,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  _SourceWidth = frame.width;
  _SourceHeight = frame.height;
  _SourceFormat = frame.format;
  _SourceColorSpace = frame.colorspace;
  _SourceRange = frame.color_range;
  return true;
}
