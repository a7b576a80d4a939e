#include "RgbaConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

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
  _Memory = FreeMemory(kOffset + bytes);
  if (!_Memory) return false;
  unsigned char* const pixels = _Memory.get() + kOffset;
  unsigned char* const rows[4] = {pixels, nullptr, nullptr, nullptr};
  const int rowStrides[4] = {paddedRowBytes, 0, 0, 0};
  if (sws_scale(_Scaler.get(), frame.data, frame.linesize, 0, frame.height, rows, rowStrides) !=
      frame.height) {
    return false;
  }
  if (paddedRowBytes != rowBytes) {
    for (std::size_t row = 1; row < static_cast<std::size_t>(frame.height); ++row) {
      std::memmove(pixels + row * rowBytes, pixels + row * paddedRowBytes, rowBytes);
    }
  }
  _Width = frame.width;
  _Height = frame.height;
  return true;
}

unsigned char* RgbaConverter::Take(std::shared_ptr<const void>& owner, std::size_t headroom) {
  if (_Width <= 0 || headroom > kOffset) return nullptr;
  owner = _Memory;
  return _Memory.get() + kOffset - headroom;
}

std::shared_ptr<unsigned char[]> RgbaConverter::FreeMemory(std::size_t size) {
  _Memory = nullptr;  // back to the spares unless someone took it
  std::unique_ptr<unsigned char[]> memory;
  {
    std::lock_guard lock(_Spares->mutex);
    auto& memories = _Spares->memories;
    const auto fits = std::find_if(memories.begin(), memories.end(),
                                   [size](const auto& spare) { return spare.second == size; });
    if (fits != memories.end()) {
      memory = std::move(fits->first);
      memories.erase(fits);
    } else if (!memories.empty() && memories.front().second != size) {
      memories.clear();  // pictures changed size
    }
  }
  if (!memory) memory.reset(new (std::nothrow) unsigned char[size]);
  if (!memory) return nullptr;
  return std::shared_ptr<unsigned char[]>(
      memory.release(), [spares = _Spares, size](unsigned char* given) {
        std::unique_ptr<unsigned char[]> returned(given);
        std::lock_guard lock(spares->mutex);
        if (spares->memories.size() < kKeptMemories) {
          spares->memories.emplace_back(std::move(returned), size);
        }
      });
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
