#include <cstring>
#include <mutex>
#include <utility>

#include "ITECVideoDecoder.h"
#include "LibavVideoDecoder.h"

namespace {

struct Implementation {
  const char* name;
  const char* codec;  // libavcodec's decoder
};
constexpr Implementation kImplementations[] = {
    {"VOVVideoDecoderFFMPEG", "h264"},
    // Needs NVIDIA's driver (libcuda, libnvcuvid); without it opening fails and the factory too.
    {"VOVVideoDecoderNVidia", "h264_cuvid"},
};

std::mutex s_MakerMutex;
VideoDecoderMaker s_Maker;  // empty: the real factory

HRESULT MakeDecoder(const char* name, ITECVideoDecoder_var& decoder) {
  decoder = nullptr;
  if (!name) return E_INVALIDARG;
  for (const Implementation& implementation : kImplementations) {
    if (std::strcmp(name, implementation.name) == 0) {
      return LibavVideoDecoder::Create(implementation.codec, decoder);
    }
  }
  return E_INVALIDARG;
}

}  // namespace

HRESULT GetITECVideoDecoderFactory(const char* name, ITECVideoDecoder_var& decoder) {
  VideoDecoderMaker maker;
  {
    const std::lock_guard lock(s_MakerMutex);
    maker = s_Maker;
  }
  // Called outside the lock: a maker may itself replace the factory or make decoders.
  return maker ? maker(name, decoder) : MakeDecoder(name, decoder);
}

VideoDecoderMaker ReplaceITECVideoDecoderFactory(VideoDecoderMaker maker) {
  const std::lock_guard lock(s_MakerMutex);
  return std::exchange(s_Maker, std::move(maker));
}
