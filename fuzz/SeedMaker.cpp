// Writes the seed corpora of the fuzz targets into <folder>/<target>/ (fuzz/corpus by default):
// real JPEG files and H.264 streams of small synthetic pictures, made with libjpeg-turbo and the
// service's own libx264 encoder, well-formed requests for every remote function of the service's
// sessions, frame records of each session type, and messages of each kind of the node protocol.
//   build/fuzz/bin/fuzz_seed_maker [folder]
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ServiceFunctions.h"
#include "VOZ/RecordCodec.h"
#include "Vorn/MessageCodec.h"
#include "scene/Scene.h"
#include "session/H264Encoder.h"

namespace {

namespace fs = std::filesystem;

// Opening with trunc replaces a seed left by an earlier run. A failed open or a short write leaves
// the stream failed, and the maker then stops with status 1 at that file.
void Write(const fs::path& file, const std::vector<unsigned char>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "fuzz_seed_maker: cannot write %s\n", file.c_str());
    std::exit(1);
  }
}

// Colour gradients across and down, a dark disc that `step` moves and a light bar: edges, flat
// areas and motion for the encoders. RGBA, rows top first.
std::vector<unsigned char> Picture(int width, int height, int step) {
  // The width is cast before multiplying, so the byte count is computed in size_t rather than int.
  // For 160x120 that is 76800 bytes.
  std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * height * 4);
  // The disc centre moves right by a tenth of the width per step, at half the height, with a
  // radius of a quarter of the height. For 64x48: step 0 gives cx 19.2, step 1 gives 25.6, and the
  // radius is 12.
  const double cx = width * (0.3 + 0.1 * step), cy = height * 0.5, radius = height * 0.25;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      // Red rises from 0 at the left column to 255 at the right in integer steps. For width 64, x
      // 63 gives 255*63/63 = 255. max(1, …) keeps a one-pixel-wide picture from dividing by zero.
      p[0] = static_cast<unsigned char>(255 * x / std::max(1, width - 1));
      p[1] = static_cast<unsigned char>(255 * y / std::max(1, height - 1));
      // Blue swings between 64 and 192 along x, one period about every 21 pixels, so the picture
      // has fine horizontal detail.
      p[2] = static_cast<unsigned char>(128 + 64 * std::sin(x * 0.3));
      p[3] = 255;
      // The disc overwrites the gradients, and the bar on the next line is tested after it, so the
      // bar wins where both cover a pixel.
      if (std::hypot(x - cx, y - cy) < radius) p[0] = p[1] = p[2] = 20;
      // Only rows strictly between 3/4 of the height and three rows below it are lit. For height
      // 48 the limit is 36, so rows 37 and 38 form the bar.
      if (y > height * 3 / 4 && y < height * 3 / 4 + 3) p[0] = p[1] = p[2] = 235;
    }
  }
  return rgba;
}

// --- jpeg_frame_fuzzer ---------------------------------------------------------------------------

std::vector<unsigned char> Jpeg(int width, int height, int subsampling, int quality, int flags,
                                bool cmyk = false) {
  std::vector<unsigned char> pixels = Picture(width, height, 0);
  int format = TJPF_RGBA;
  if (cmyk) {
    // libjpeg-turbo writes a CMYK (YCCK) file from CMYK pixels.
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      // Each of the first three channels is inverted to give C, M and Y, and the fourth byte, read
      // as K, is set to 0.
      for (int c = 0; c < 3; ++c) pixels[i + c] = static_cast<unsigned char>(255 - pixels[i + c]);
      pixels[i + 3] = 0;
    }
    format = TJPF_CMYK;
  }
  tjhandle compressor = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // Pitch 0 tells libjpeg-turbo that rows are packed with no padding. The null buffer and zero
  // size let it allocate the output itself.
  if (!compressor || tjCompress2(compressor, pixels.data(), width, 0, height, format, &jpeg, &size,
                                 subsampling, quality, flags) != 0) {
    std::fprintf(stderr, "fuzz_seed_maker: JPEG: %s\n", tjGetErrorStr2(compressor));
    std::exit(1);
  }
  // The output buffer belongs to libjpeg-turbo, so it is copied into the vector before tjFree
  // releases it.
  std::vector<unsigned char> file(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(compressor);
  return file;
}

// These seeds cover four subsamplings, grey, progressive and CMYK. The odd sizes 17x11 and 33x21
// are not multiples of the 8 or 16 pixel block size, so the decoder meets partial edge blocks.
void JpegSeeds(const fs::path& folder) {
  Write(folder / "baseline-420-64x48.jpg", Jpeg(64, 48, TJSAMP_420, 75, 0));
  Write(folder / "baseline-444-64x48.jpg", Jpeg(64, 48, TJSAMP_444, 85, 0));
  Write(folder / "baseline-422-17x11.jpg", Jpeg(17, 11, TJSAMP_422, 90, 0));
  Write(folder / "grey-160x120.jpg", Jpeg(160, 120, TJSAMP_GRAY, 60, 0));
  Write(folder / "progressive-420-160x120.jpg", Jpeg(160, 120, TJSAMP_420, 50, TJFLAG_PROGRESSIVE));
  Write(folder / "progressive-444-33x21.jpg", Jpeg(33, 21, TJSAMP_444, 80, TJFLAG_PROGRESSIVE));
  Write(folder / "cmyk-32x24.jpg", Jpeg(32, 24, TJSAMP_444, 75, 0, true));
}

// --- h264_frame_fuzzer ---------------------------------------------------------------------------

// `frames` pictures in one Annex B stream, the service's way: rows bottom first, a packet per
// picture, a key frame with its parameter sets first and wherever `keyFrames` says.
std::vector<unsigned char> H264(int width, int height, int frames,
                                const std::vector<int>& keyFrames = {}) {
  Service::H264Encoder encoder;
  std::vector<unsigned char> stream;
  for (int n = 0; n < frames; ++n) {
    const std::vector<unsigned char> picture = Picture(width, height, n);
    // The encoder takes rows bottom first, so each top-first picture is flipped. Row y goes to row
    // height-1-y, e.g. row 0 of 48 lands at row 47.
    std::vector<unsigned char> bottomUp(picture.size());
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
      std::copy_n(&picture[y * row], row, &bottomUp[(height - 1 - y) * row]);
    }
    // With no list, only the first frame is a key frame. {2} adds frame 2 of 0..3.
    const bool key = std::find(keyFrames.begin(), keyFrames.end(), n) != keyFrames.end();
    std::string error;
    const Vorn::Binary packet = encoder.Encode(bottomUp.data(), width, height, key, error);
    // An empty packet is treated as the encoder's failure, with its reason in `error`.
    if (packet.GetSize() == 0) {
      std::fprintf(stderr, "fuzz_seed_maker: H.264: %s\n", error.c_str());
      std::exit(1);
    }
    // Packets are appended back to back with nothing between them, giving one stream file.
    stream.insert(stream.end(), packet.GetData(), packet.GetData() + packet.GetSize());
  }
  return stream;
}

void H264Seeds(const fs::path& folder) {
  Write(folder / "64x48-4-frames.h264", H264(64, 48, 4));
  Write(folder / "160x120-3-frames.h264", H264(160, 120, 3));
  Write(folder / "64x48-key-frame-third.h264", H264(64, 48, 4, {2}));
  // 32x16 with a single frame is the smallest stream: parameter sets and one key frame only.
  Write(folder / "32x16-1-frame.h264", H264(32, 16, 1));
}

// --- service_request_fuzzer ----------------------------------------------------------------------

using ServiceFuzz::FunctionIndex;

class RequestSeeds {
 public:
  explicit RequestSeeds(fs::path folder) : folder_(std::move(folder)) {}

  // The input that calls `function` of the session of `formatIndex` with `record`.
  void Add(const std::string& name, const char* function, std::size_t formatIndex,
           const VOZ::Parameters& record) {
    // The input's byte 0 is the function's index in kFunctions. FunctionIndex aborts on a name it
    // does not list, so a misspelt function stops the maker. Byte 1 is the session index, which
    // the fuzzer reduces modulo kFormatCount.
    std::vector<unsigned char> bytes{FunctionIndex(function),
                                     static_cast<unsigned char>(formatIndex)};
    const std::vector<unsigned char> encoded = VOZ::EncodeRecord(record);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    Write(folder_ / name, bytes);
  }

 private:
  fs::path folder_;
};

// The camera sits 14 units along +z and looks back at the origin with y up, and focusDistance
// matches that distance. Kind 0 with automatic clipping and blade fields is written for
// perspective; kind 1 without them otherwise.
VOZ::Parameters Camera(bool perspective) {
  VOZ::Parameters camera;
  camera.WriteUint8("kind", perspective ? 0 : 1);
  camera.WriteDoubleArray("origin", {0, 0, 14});
  camera.WriteDoubleArray("direction", {0, 0, -1});
  camera.WriteDoubleArray("up", {0, 1, 0});
  camera.WriteBool("automaticClipping", perspective);
  camera.WriteFloat("nearDistance", 0.1f);
  camera.WriteFloat("farDistance", 100);
  camera.WriteFloat("focusDistance", 14);
  camera.WriteFloat("angle", 30);
  camera.WriteFloat("aperture", 0);
  if (perspective) {
    camera.WriteInt32("blades", 0);
    camera.WriteFloat("bladeRotation", 0);
  }
  return camera;
}

VOZ::Parameters CameraRequest(std::uint32_t width, std::uint32_t height, bool perspective) {
  VOZ::Parameters request;
  request.WriteUint32("width", width);
  request.WriteUint32("height", height);
  request.WriteUint64("timestamp", 1);
  request.WriteObjectPrivate("camera", "VisVOZCamera", Camera(perspective));
  return request;
}

// This builds one VisVOZRepPath record per path, holding its ids and an empty subElementIndices.
// The request field itself is also named "repIds".
VOZ::Parameters RepPaths(const std::vector<std::vector<std::string>>& paths) {
  std::vector<std::unique_ptr<VOZ::Parameters>> records;
  for (const auto& ids : paths) {
    auto path = std::make_unique<VOZ::Parameters>();
    path->WriteStringArray("repIds", ids);
    path->WriteInt32Array("subElementIndices", {});
    records.push_back(std::move(path));
  }
  VOZ::Parameters request;
  request.WriteObjectArrayPrivate("repIds", "VisVOZRepPath", std::move(records));
  return request;
}

VOZ::Parameters Trap(const std::string& type, const std::vector<std::uint32_t>& points) {
  VOZ::Parameters request;
  request.WriteString("selectionType", type);
  request.WriteUint32Array("selectionPoints", points);
  request.WriteBool("showHighlight", true);
  return request;
}

void RequestSeedsFor(const fs::path& folder) {
  Service::Scene scene;
  std::string error;
  // The same model file the fuzzer's sessions load is used, so the ids in the highlight and hide
  // seeds name nodes that exist there.
  if (!scene.Load(ServiceFuzz::ModelPath(), error)) {
    std::fprintf(stderr, "fuzz_seed_maker: model: %s\n", error.c_str());
    std::exit(1);
  }
  // `root` is the path of node 0 and `part` the path of the last node.
  const std::vector<std::string> root = scene.PathOf(0);
  const std::vector<std::string> part = scene.PathOf(static_cast<int>(scene.GetNodes().size() - 1));

  RequestSeeds seeds(folder);
  // The names follow the order of ServiceFunctions::kFormats, because `f` is both the name index
  // and byte 1 of the input.
  const char* formats[] = {"jpeg", "viewsized", "selfsized", "h264", "webrtc"};
  for (std::size_t f = 0; f < ServiceFuzz::kFormatCount; ++f) {
    // Each session gets a 64x48 camera. Both sides are under the fuzzer's kMaxDrawnSide of 96, so
    // these seeds are drawn rather than skipped.
    seeds.Add(std::string("camera-") + formats[f], "streamingSetCamera", f,
              CameraRequest(64, 48, true));
  }
  // Session 2 gets odd sides and the orthogonal camera kind.
  seeds.Add("camera-orthogonal", "streamingSetCamera", 2, CameraRequest(33, 21, false));
  // An empty record serves the functions that need no fields.
  seeds.Add("reframe", "streamingReframe", 0, {});
  {
    VOZ::Parameters r;
    r.WriteString("ambiance", "Studio");
    r.WriteInt32("viewmode", 2);
    r.WriteBool("showSpace", true);
    seeds.Add("update-viewer", "streamingUpdateViewer", 0, r);
  }
  {
    VOZ::Parameters r;
    r.WriteUint32("positionX", 32);
    r.WriteUint32("positionY", 24);
    r.WriteBool("addModifier", true);
    r.WriteBool("showHighlight", true);
    // This picks the centre of the 64x48 view on session 3.
    seeds.Add("pick", "streamingPick", 3, r);
  }
  {
    VOZ::Parameters r;
    r.WriteUint32("positionX", 20);
    r.WriteUint32("positionY", 24);
    r.WriteUint64("timestamp", 7);
    seeds.Add("pick-prehighlight", "streamingPickPrehighlight", 2, r);
  }
  {
    VOZ::Parameters r;
    r.WriteString("pickingMode", "visu_mode");
    r.WriteInt32("objectType", 1);
    seeds.Add("prehighlight-params", "streamingUpdateHighlightPreHighlightParams", 2, r);
  }
  seeds.Add("trap-inside", "streamingPickTrap", 0, Trap("inside", {4, 4, 60, 44}));
  // The same kind of rectangle, but with its corners given right to left.
  seeds.Add("trap-dualmode", "streamingPickTrap", 2, Trap("dualmode", {60, 4, 4, 44}));
  seeds.Add("trap-polygon", "streamingPickTrap", 0,
            Trap("polygon", {2, 2, 62, 10, 40, 46, static_cast<std::uint32_t>(-5), 30}));
  seeds.Add("trap-subelements", "streamingPickTrap", 3,
            Trap("subelements_visible_intersect", {10, 10, 50, 40}));
  // Two paths, the last node and the root, are highlighted together.
  seeds.Add("highlight", "streamingHighlight", 0, RepPaths({part, root}));
  seeds.Add("empty-highlight", "streamingEmptyHighlight", 0, {});
  {
    // The hide request reuses a one-path record and adds show=false.
    VOZ::Parameters r = RepPaths({part});
    r.WriteBool("show", false);
    seeds.Add("hide", "streamingHideShow", 0, r);
  }
  {
    VOZ::Parameters r;
    // The second text holds bytes above 0x7F, so string handling meets non-ASCII input.
    r.WriteStringArray("texts", {"Envelope 1", "second line \xc3\xa9"});
    seeds.Add("probing-envelopes", "streamingUpdateProbingEnvelopes", 3, r);
  }
  {
    VOZ::Parameters r;
    r.WriteString("iceState", "connected");
    seeds.Add("webrtc-status", "pixSendWebRTCSessionStatus", 3, r);
  }
  {
    // As the viewer's statistics write them: one member per decoded frame.
    VOZ::Parameters r;
    // nbStat is 2, matching the two Frame_ members of the JSON below.
    r.WriteUint16("nbStat", 2);
    r.WriteString("clientStat",
                  R"({"Frame_00000":{"serverId":"fuzz","frameId":1,"framesReceived":1,)"
                  R"("framesDropped":0,"framesPerSecond":30,"decodeDuration":2,)"
                  R"("networkGradient":-1,"latestResolvedCallId":1,)"
                  R"("latestResolvedCallIdDuration":40},)"
                  R"("Frame_00001":{"serverId":"fuzz","frameId":2,"framesReceived":2,)"
                  R"("framesDropped":1,"framesPerSecond":29.5,"decodeDuration":3,)"
                  R"("networkGradient":2,"latestResolvedCallId":0,)"
                  R"("latestResolvedCallIdDuration":0}})");
    seeds.Add("qos", "pixSendQoS", 0, r);
  }
  {
    VOZ::Parameters r;
    r.WriteUint32("width", 40);
    r.WriteUint32("height", 30);
    r.WriteUint32("quality", 80);
    r.WriteUint8("extension", 0);
    seeds.Add("image-jpeg", "getImage", 0, r);
    // The second seed keeps width, height and quality, and writes extension again as 1. It goes to
    // session 1.
    r.WriteUint8("extension", 1);
    seeds.Add("image-png", "getImage", 1, r);
  }
  seeds.Add("frames", "getFrames", 0, {});
  {
    std::vector<std::unique_ptr<VOZ::Parameters>> ids;
    // Five frame ids are written as strings in VisStreamingUID records. timeBetweenFrames of 0.25
    // stays above the fuzzer's kShortestStep of 0.1, so the seed is not skipped.
    for (const char* id : {"1", "5", "10", "11", "46"}) {
      ids.push_back(std::make_unique<VOZ::Parameters>());
      ids.back()->WriteString("id", id);
    }
    VOZ::Parameters r;
    r.WriteObjectArrayPrivate("frameIds", "VisStreamingUID", std::move(ids));
    r.WriteString("loop", "PingPong");
    r.WriteFloat("timeBetweenFrames", 0.25f);
    seeds.Add("play", "playAnimation", 0, r);
  }
  {
    VOZ::Parameters r;
    r.WriteBool("pause", true);
    seeds.Add("pause", "pauseResumeAnimation", 0, r);
  }
  seeds.Add("stop", "stopAnimation", 0, {});
  {
    VOZ::Parameters r;
    r.WriteUint64("id", 12);
    seeds.Add("active-frame", "setActiveFrame", 3, r);
  }
  using namespace WebRtcSignalling;
  {
    VOZ::Parameters r;
    r.WriteString(kPeerIdKey, "peer-1");
    r.WriteString(kSdpKey,
                  "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
                  "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=recvonly\r\na=rtpmap:96 H264/90000\r\n");
    seeds.Add("webrtc-offer", kOfferFunction, 4, r);
  }
  {
    VOZ::Parameters r;
    r.WriteString(kPeerIdKey, "peer-1");
    r.WriteInt32(kMLineIndexKey, 0);
    r.WriteString(kCandidateKey, "candidate:1 1 UDP 2122260223 127.0.0.1 40000 typ host");
    seeds.Add("webrtc-candidate", kCandidateFunction, 4, r);
  }
  {
    VOZ::Parameters r;
    r.WriteString(kPeerIdKey, "peer-1");
    // One record holding only the peer id serves both the key-frame request and the close.
    seeds.Add("webrtc-key-frame", kKeyFrameFunction, 4, r);
    seeds.Add("webrtc-close", kCloseFunction, 4, r);
  }
}

// --- streaming_frame_fuzzer ----------------------------------------------------------------------

// Byte 0 picks the session type, the rest is the frame's record.
void FrameSeeds(const fs::path& folder) {
  // Byte 0 is the session type, and the rest is a record with the picture, a call id and an
  // animation frame id.
  const auto add = [&folder](const std::string& name, std::uint8_t sessionType,
                             const std::vector<unsigned char>& picture, const char* frameId) {
    VOZ::Parameters record;
    record.WriteBuffer("colorImgBuffer", Vorn::Binary::Copy(picture.data(), picture.size()));
    record.WriteUint64("latestResolvedCallId", 2);
    record.WriteString("animationFrameId", frameId);
    std::vector<unsigned char> bytes{sessionType};
    const std::vector<unsigned char> encoded = VOZ::EncodeRecord(record);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    Write(folder / name, bytes);
  };
  // Type 1 carries a JPEG file, type 2 raw 64x48 RGBA of 12288 bytes, and type 5 the buffer built
  // below.
  add("jpeg", 1, Jpeg(64, 48, TJSAMP_420, 75, 0), "0");
  add("view-sized", 2, Picture(64, 48, 1), "3");
  // Eight header bytes are followed by 16*8*4 = 512 bytes of RGBA.
  std::vector<unsigned char> selfSized{16, 0, 0, 0, 8, 0, 0, 0};
  const std::vector<unsigned char> pixels = Picture(16, 8, 2);
  selfSized.insert(selfSized.end(), pixels.begin(), pixels.end());
  add("self-sized", 5, selfSized, "0");
}

// --- message_decoder_fuzzer ----------------------------------------------------------------------

void MessageSeeds(const fs::path& folder) {
  const auto add = [&folder](const std::string& name, const Vorn::Message& message) {
    std::vector<unsigned char> bytes;
    // A message that cannot be encoded stops the maker rather than leaving a missing seed.
    if (FAILED(Vorn::EncodeMessage(message, bytes))) {
      std::fprintf(stderr, "fuzz_seed_maker: cannot encode the message %s\n", name.c_str());
      std::exit(1);
    }
    Write(folder / name, bytes);
  };
  using Vorn::MessageKind;
  // Designated initializers leave every field not named at its default, so each kind carries only
  // its own fields.
  add("select", {.kind = MessageKind::Select,
                 .id = 1,
                 .serverName = "RenderServer",
                 .identifier = "session-1",
                 .poolName = "QuentarNativeClientPoolName",
                 .canDisconnectFromHypervisor = true});
  // The call's record mixes an object, a uint32 array, a string array and a buffer, so the decoder
  // meets each field kind.
  VOZ::Parameters request;
  request.WriteObjectPrivate("camera", "VisVOZCamera", Camera(true));
  request.WriteUint32Array("selectionPoints", {1, 2, 3, 4});
  request.WriteStringArray("texts", {"a", "b"});
  request.WriteBuffer("buffer", Vorn::Binary::Copy("\x01\x02\x03", 3));
  add("call", {.kind = MessageKind::Call,
               .id = 2,
               .nodeId = 7,
               .function = "streamingSetCamera",
               .version = 1,
               .record = request});
  VOZ::Parameters error;
  error.WriteString("status", "InvalidArgument");
  error.WriteString("errorMessage", "no");
  // The answer uses id 2, the call's id, with succeeded false and an error record.
  add("answer", {.kind = MessageKind::Answer, .id = 2, .succeeded = false, .record = error});
  // Subscribe and publish share id 3.
  add("subscribe",
      {.kind = MessageKind::Subscribe, .id = 3, .nodeId = 7, .topic = "StreamingEvent"});
  VOZ::Parameters frame;
  frame.WriteBuffer("colorImgBuffer", Vorn::Binary::Copy("\xff\xd8\xff\xd9", 4));
  frame.WriteUint64("frameId", 9);
  frame.WriteBool("needResize", true);
  add("publish", {.kind = MessageKind::Publish, .id = 3, .record = frame});
  // The grant carries only its ticket.
  add("grant", {.kind = MessageKind::Grant, .serviceTicket = "ST-1-abc"});
}

}  // namespace

int main(int argc, char** argv) {
  // The default folder is relative, so it resolves against the working directory.
  const fs::path root = argc > 1 ? argv[1] : "fuzz/corpus";
  const auto folder = [&root](const char* target) {
    const fs::path path = root / target;
    // create_directories throws if it cannot make the folder. Seed files already there under other
    // names are kept.
    fs::create_directories(path);
    return path;
  };
  JpegSeeds(folder("jpeg_frame_fuzzer"));
  H264Seeds(folder("h264_frame_fuzzer"));
  // The request seeds load the model through ModelPath before any session seeds are written.
  RequestSeedsFor(folder("service_request_fuzzer"));
  FrameSeeds(folder("streaming_frame_fuzzer"));
  MessageSeeds(folder("message_decoder_fuzzer"));
  return 0;
}
