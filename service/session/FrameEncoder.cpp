/*
 * Turns an RGBA picture into one streamed frame in the session's format. The caller fills the
 * buffer that PixelsFor returns, then calls Finish. JPEG and H.264 keep their pixels in pixels_,
 * so Reencode can send the last picture again. Raw formats write straight into a buffer whose
 * ownership Finish hands to the returned Binary.
 */
#include "session/FrameEncoder.h"

#include <cstdint>
#include <cstring>

namespace Service {

namespace {

// Self-sized frames start with the width and then the height, each a 32-bit little-endian integer.
constexpr size_t kSelfSizedHeader = 8;

void PutLittleEndian32(char* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

const char* FormatName(StreamFormat format) {
  switch (format) {
    case StreamFormat::Jpeg:
      return "JPEG";
    case StreamFormat::ViewSized:
      return "raw view-sized";
    case StreamFormat::SelfSized:
      return "raw self-sized";
    case StreamFormat::H264:
      return "H.264";
    case StreamFormat::WebRtc:
      return "webrtc";
  }
  // Reached only for a value outside the enum's named ones.
  return "?";
}

bool IsH264(StreamFormat format) {
  return format == StreamFormat::H264 || format == StreamFormat::WebRtc;
}

FrameEncoder::FrameEncoder(StreamFormat format) : format_(format) {
  // Only JPEG needs a compressor; if it fails to start, the pointer stays null and Compress
  // reports it.
  if (format_ == StreamFormat::Jpeg) compressor_ = tjInitCompress();
}

FrameEncoder::~FrameEncoder() {
  if (compressor_) tjDestroy(compressor_);
  delete[] raw_;
}

unsigned char* FrameEncoder::PixelsFor(int width, int height) {
  width_ = width;
  height_ = height;
  // 4 bytes per pixel: 640×480 gives 1,228,800 bytes, plus 8 for the self-sized header.
  const size_t size = static_cast<size_t>(width) * height * 4;
  if (CanReencode()) {
    pixels_.resize(size);
    return pixels_.data();
  }
  // A new raw buffer is made for each picture, because the previous one now belongs to the Binary
  // that Finish returned.
  delete[] raw_;
  const size_t header = format_ == StreamFormat::SelfSized ? kSelfSizedHeader : 0;
  raw_ = new char[header + size];
  if (header) {
    PutLittleEndian32(raw_, static_cast<std::uint32_t>(width));
    PutLittleEndian32(raw_ + 4, static_cast<std::uint32_t>(height));
  }
  return reinterpret_cast<unsigned char*>(raw_ + header);
}

Vorn::Binary FrameEncoder::Finish(int quality, std::string& error, bool keyFrame) {
  if (format_ == StreamFormat::Jpeg) return Compress(quality, error);
  if (IsH264(format_)) return video_.Encode(pixels_.data(), width_, height_, keyFrame, error);
  if (!raw_) {
    error = "no picture to send";
    return {};
  }
  const size_t header = format_ == StreamFormat::SelfSized ? kSelfSizedHeader : 0;
  const size_t size = header + static_cast<size_t>(width_) * height_ * 4;
  char* frame = raw_;
  // Nulling raw_ passes ownership to the Binary, so the destructor does not free the buffer, and a
  // second Finish without PixelsFor reports an error.
  raw_ = nullptr;
  return Vorn::Binary(frame, size, Vorn::deallocateArrayChar);
}

bool FrameEncoder::CanReencode() const {
  return format_ == StreamFormat::Jpeg || IsH264(format_);
}

Vorn::Binary FrameEncoder::Reencode(int quality, std::string& error) {
  if (!CanReencode() || pixels_.empty()) {
    error = "no picture to encode again";
    return {};
  }
  // A re-sent video picture is forced to be a key frame, so it can be decoded on its own.
  if (IsH264(format_)) return video_.Encode(pixels_.data(), width_, height_, true, error);
  return Compress(quality, error);
}

// The rows go in as they lie, bottom row first: the clients map a picture's first row to the
// bottom of the view.
Vorn::Binary FrameEncoder::Compress(int quality, std::string& error) {
  if (!compressor_) {
    error = "libjpeg-turbo could not start a compressor";
    return {};
  }
  // Quality 90 and above keeps full colour resolution (4:4:4); lower quality halves it in both
  // directions (4:2:0).
  const int subsampling = quality >= 90 ? TJSAMP_444 : TJSAMP_420;
  // tjBufSize gives the worst-case size, so with TJFLAG_NOREALLOC the library writes into jpeg_
  // and never allocates. A pitch of 0 means rows of width × 4 bytes.
  jpeg_.resize(tjBufSize(width_, height_, subsampling));
  unsigned char* out = jpeg_.data();
  unsigned long size = jpeg_.size();
  if (tjCompress2(compressor_, pixels_.data(), width_, 0, height_, TJPF_RGBA, &out, &size,
                  subsampling, quality, TJFLAG_NOREALLOC | TJFLAG_FASTDCT) != 0) {
    error = std::string("JPEG compression failed: ") + tjGetErrorStr2(compressor_);
    return {};
  }
  // Copied out, because jpeg_ is reused by the next compression.
  return Vorn::Binary::Copy(jpeg_.data(), size);
}

}  // namespace Service
