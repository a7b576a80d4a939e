// The cost of a frame's way through the viewer, from the "StreamingEvent" record a view's node
// delivers to the view's texture updated by the next presentation (one _OnReceiveStream, then one
// _OnSwap that presents the frame), against the least the same pixels cost bare: libjpeg-turbo
// decoding the JPEG into a buffer of the same size, or one memcpy of a raw frame. 1280 x 720 and
// 1920 x 1080, the view's size in every case.
//
// The host runs _OnSwap at the end of each of the window's draws, where the draw it asks for is
// left to the event loop's next pass: that is the frame's path, and what the goals apply to. Run
// on its own, _OnSwap also composes the window at once (the host's cost of any draw, frames or
// not); that figure is printed too.
//
// Each iteration times the bare work and the frame's path alike (ViewerPathBench.h).
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ViewerPathBench.h"
#include "frames/FrameImageConverter.h"

namespace {

using namespace ViewerPathBench;

// A picture that costs a decoder what a rendered one does: smooth shading, hard edges and a
// little noise, rather than a flat colour that compresses to nothing.
std::vector<unsigned char> Picture(Size size) {
  std::vector<unsigned char> rgba(static_cast<std::size_t>(size.width) * size.height * 4);
  std::minstd_rand noise(7);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      unsigned char* pixel = rgba.data() + (static_cast<std::size_t>(y) * size.width + x) * 4;
      const int dx = x - size.width / 2;
      const int dy = y - size.height / 2;
      const bool disc = dx * dx + dy * dy < size.height * size.height / 9;
      const bool stripe = (x / 40 + y / 30) % 7 == 0;
      const int grain = static_cast<int>(noise() % 9) - 4;
      const int red =
          disc ? 200 - dx * dx * 100 / (size.height * size.height / 9) : x * 255 / size.width;
      const int green = stripe ? 40 : y * 255 / size.height;
      const int blue = disc ? 60 : 255 - (x + y) * 255 / (size.width + size.height);
      pixel[0] = static_cast<unsigned char>(std::clamp(red + grain, 0, 255));
      pixel[1] = static_cast<unsigned char>(std::clamp(green + grain, 0, 255));
      pixel[2] = static_cast<unsigned char>(std::clamp(blue + grain, 0, 255));
      pixel[3] = 255;
    }
  }
  return rgba;
}

// The picture as a JPEG of quality 80, 4:2:0 as the service encodes.
std::vector<unsigned char> Jpeg(Size size) {
  const std::vector<unsigned char> rgba = Picture(size);
  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  tjCompress2(encoder, rgba.data(), size.width, 0, size.height, TJPF_RGBA, &jpeg, &jpegSize,
              TJSAMP_420, 80, 0);
  std::vector<unsigned char> bytes(jpeg, jpeg + jpegSize);
  tjFree(jpeg);
  tjDestroy(encoder);
  return bytes;
}

std::vector<unsigned char> SelfSized(Size size) {
  std::vector<unsigned char> bytes(SelfSizedFrameConverter::kHeaderSize);
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<unsigned char>(static_cast<std::uint32_t>(size.width) >> (8 * i));
    bytes[4 + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(size.height) >> (8 * i));
  }
  const std::vector<unsigned char> rgba = Picture(size);
  bytes.insert(bytes.end(), rgba.begin(), rgba.end());
  return bytes;
}

enum class Format { Jpeg, ViewSized, SelfSized };

std::vector<unsigned char> FrameBytes(Format format, Size size) {
  switch (format) {
    case Format::Jpeg:
      return Jpeg(size);
    case Format::ViewSized:
      return Picture(size);
    case Format::SelfSized:
      return SelfSized(size);
  }
  return {};
}

std::unique_ptr<FrameImageConverter> Converter(Format format) {
  switch (format) {
    case Format::Jpeg:
      return std::make_unique<JpegFrameConverter>();
    case Format::ViewSized:
      return std::make_unique<ViewSizedFrameConverter>();
    case Format::SelfSized:
      return std::make_unique<SelfSizedFrameConverter>();
  }
  return nullptr;
}

// The least the frame's pixels cost: decoding its JPEG, or copying it, into a buffer of its size.
class BareWork {
 public:
  BareWork(Format format, Size size)
      : _Format(format), _Size(size), _Frame(FrameBytes(format, size)) {
    _Output.resize(format == Format::Jpeg ? static_cast<std::size_t>(size.width) * size.height * 4
                                          : _Frame.size());
    if (format == Format::Jpeg) _Decoder = tjInitDecompress();
  }
  ~BareWork() {
    if (_Decoder) tjDestroy(_Decoder);
  }
  BareWork(const BareWork&) = delete;
  BareWork& operator=(const BareWork&) = delete;

  const std::vector<unsigned char>& Frame() const { return _Frame; }
  bool Run() {
    if (_Format == Format::Jpeg) {
      if (tjDecompress2(_Decoder, _Frame.data(), _Frame.size(), _Output.data(), _Size.width, 0,
                        _Size.height, TJPF_RGBA, 0) != 0) {
        return false;
      }
    } else {
      std::memcpy(_Output.data(), _Frame.data(), _Frame.size());
    }
    benchmark::DoNotOptimize(_Output.data());
    benchmark::ClobberMemory();
    return true;
  }

 private:
  const Format _Format;
  const Size _Size;
  const std::vector<unsigned char> _Frame;
  std::vector<unsigned char> _Output;
  tjhandle _Decoder = nullptr;
};

void FramePath(benchmark::State& state, Format format, Size size, Presentation presentation) {
  PresentingViewer presenting(size, Converter(format));
  if (!presenting.connected) {
    state.SkipWithError("the view did not connect");
    return;
  }
  BareWork bare(format, size);
  const VOZ::Parameters record = StreamingEvent(bare.Frame());
  MeasurePath(
      state, presenting, size, presentation, [&] { return bare.Run(); },
      [&] { presenting.access.OnReceiveStream(0, record); });
}

// Each format's frame path, by name, and the bare work it is held against.
struct Path {
  const char* name;
  Format format;
  const char* label;
  const char* goal;
};
constexpr Path kPaths[] = {
    {"JpegFrame", Format::Jpeg, "jpeg frame / bare tjDecompress2", "<= 1.10"},
    {"ViewSizedFrame", Format::ViewSized, "view-sized frame / bare memcpy", "<= 1.5"},
    {"SelfSizedFrame", Format::SelfSized, "self-sized frame / bare memcpy", "<= 1.5"},
};

std::string ComposeName(const Path& path, Size size) {
  return Name(path.name, size).append("WithCompose");
}

void Register() {
  for (const Size size : kSizes) {
    for (const Path& path : kPaths) {
      benchmark::RegisterBenchmark(Name(path.name, size).c_str(), FramePath, path.format, size,
                                   Presentation::AtDrawEnd);
      benchmark::RegisterBenchmark(ComposeName(path, size).c_str(), FramePath, path.format, size,
                                   Presentation::WithCompose);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  return RunAll(argc, argv, [](const RatioText& figure) {
    for (const Size size : kSizes) {
      for (const Path& path : kPaths) {
        if (const auto text = figure(Name(path.name, size))) {
          std::printf("%s %dx%d: %sgoal %s)\n", path.label, size.width, size.height,
                      text->c_str(), path.goal);
        }
        if (const auto text = figure(ComposeName(path, size))) {
          std::printf("  with the window's compose: %sno goal)\n", text->c_str());
        }
      }
    }
  });
}
