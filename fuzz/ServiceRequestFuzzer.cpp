// Feeds one hostile request record to a remote function of the reference service's rendering
// sessions, as a client could send it: byte 0 picks the function (ServiceFunctions.h), byte 1 the
// session (one per stream format), the rest is the record as the node protocol encodes it. The
// call goes through the session's own handlers, render stage and WebRTC peers, in this process
// without a network; whatever they answer is fine, as long as it is an answer that a node can
// send.
//
// The sessions live across inputs, as a session lives across its calls: creating one means an
// OpenGL ES context and compiled shaders, far too slow to do per input. So an input meets the
// state earlier ones left (a camera, highlights, an animation), which lets the fuzzer reach the
// calls that need one; a crash found may need the corpus replayed before it to reproduce.
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecordMutator.h"
#include "ServiceFunctions.h"
#include "VOZ/RecordCodec.h"
#include "WebRtcSender.h"
#include "render/Renderer.h"
#include "scene/Scene.h"

namespace {

using namespace ServiceFuzz;

// Pictures beyond this side only cost time: sizes are checked before anything is drawn, and the
// refusals of sizes outside 1 .. Renderer::kMaxSide still run.
constexpr std::uint32_t kMaxDrawnSide = 96;
// A faster animation renders in the background without end, taking the fuzzer's core.
constexpr float kShortestStep = 0.1f;
// A call unanswered this long is a hang: the client would wait for its timeout.
constexpr auto kAnswerWait = std::chrono::seconds(20);

void Fail(const char* function, const char* what) {
  std::fprintf(stderr, "service_request_fuzzer: %s: %s\n", function, what);
  std::abort();
}

// The node would encode every answer and frame for the wire: one it cannot encode never leaves.
void CheckEncodes(const char* function, const VOZ::Parameters& record) {
  if (VOZ::EncodeRecord(record).empty()) Fail(function, "a record the node cannot encode");
}

// Stands in for GStreamer's sender, which would fuzz GStreamer's SDP parser and start pipelines
// at a few per second: answers an offer that looks like SDP, gathers one candidate, and is lost
// when a candidate is empty.
class StandInSender final : public WebRtcSender {
 public:
  explicit StandInSender(Events events) : events_(std::move(events)) {}
  void Answer(const std::string& offer,
              std::function<void(bool ok, const std::string& sdpOrError)> done) override {
    if (offer.rfind("v=0", 0) != 0) return done(false, "not an SDP offer");
    if (events_.candidate)
      events_.candidate(0, "candidate:1 1 UDP 2122260223 127.0.0.1 9 typ host");
    done(true, "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n");
  }
  void AddRemoteCandidate(int, const std::string& candidate) override {
    if (candidate.empty() && events_.lost) events_.lost();
  }
  void Send(const unsigned char*, std::size_t) override {}
  bool IsConnected() const override { return false; }

 private:
  Events events_;
};

// One rendering session as RenderSession makes it, without its node: the render stage on its
// thread, its WebRTC peers, and publication that encodes each frame and sends it at once.
struct Session {
  Session(std::shared_ptr<const Service::Scene> scene, Service::StreamFormat format,
          double renderScale) {
    Service::SessionSettings settings;
    settings.format = format;
    settings.renderScale = renderScale;
    settings.serverId = std::string("fuzz-") + Service::FormatName(format);
    stage = std::make_shared<Service::SessionStage>(std::move(scene), settings);
    peers = std::make_shared<Service::WebRtcPeers>(
        format, [](const VOZ::Parameters& candidate) { CheckEncodes("candidate", candidate); },
        [stage = stage] { stage->RequestKeyFrame(); },
        [](WebRtcSender::Events events, std::string&) {
          return std::make_unique<StandInSender>(std::move(events));
        });
    renderThread = std::jthread([this](std::stop_token stop) {
      stage->Run(
          stop,
          [](const VOZ::Parameters& frame, std::function<void()> onSent) {
            CheckEncodes("frame", frame);
            onSent();
          },
          [this](const Vorn::Binary& accessUnit) {
            peers->Send(accessUnit.GetData(), accessUnit.GetSize());
          });
    });
  }
  // As RenderSession goes: the render thread, then the peers.
  ~Session() {
    renderThread.request_stop();
    renderThread.join();
    peers->Close();
  }

  std::shared_ptr<Service::SessionStage> stage;
  std::shared_ptr<Service::WebRtcPeers> peers;
  std::jthread renderThread;
};

struct Sessions {
  Sessions() {
    auto scene = std::make_shared<Service::Scene>();
    std::string error;
    if (!scene->Load(ModelPath(), error)) Fail("model", error.c_str());
    // Scaled pictures map view positions onto fewer pixels; H.264 then rounds to even sides.
    const double scales[kFormatCount] = {1.0, 1.0, 0.5, 0.37, 1.0};
    for (std::size_t i = 0; i < kFormatCount; ++i) {
      all.push_back(std::make_unique<Session>(scene, kFormats[i], scales[i]));
    }
  }
  std::vector<std::unique_ptr<Session>> all;
};

// Waits for the answer of one call.
class AnswerWait {
 public:
  Vorn::CallResponder Responder() {
    return Vorn::CallResponder([state = state_](bool, const VOZ::Parameters& record) {
      std::lock_guard lock(state->mutex);
      state->answered = true;
      state->record = record;
      state->changed.notify_all();
    });
  }
  // The answer, or nothing after kAnswerWait.
  const VOZ::Parameters* Wait() {
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_for(lock, kAnswerWait, [&] { return state_->answered; })) {
      return nullptr;
    }
    return &state_->record;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    VOZ::Parameters record;
  };
  const std::shared_ptr<State> state_ = std::make_shared<State>();
};

void Call(Session& session, const Function& function, const VOZ::Parameters& record) {
  AnswerWait answer;
  Vorn::CallRequest request{function.name, function.version, record, answer.Responder()};
  if (function.stage) {
    session.stage->Post(std::move(request), function.stage);
  } else {
    ((*session.peers).*function.peers)(request);
  }
  const VOZ::Parameters* got = answer.Wait();
  if (!got) Fail(function.name, "no answer");
  CheckEncodes(function.name, *got);
}

bool TooCostly(const Function& function, const VOZ::Parameters& record) {
  const std::string name = function.name;
  if (name == "streamingSetCamera" || name == "getImage") {
    std::uint32_t width = 0, height = 0;
    record.ReadUint32("width", width);
    record.ReadUint32("height", height);
    const auto drawnLarge = [](std::uint32_t side) {
      return side > kMaxDrawnSide &&
             side <= static_cast<std::uint32_t>(Service::Renderer::kMaxSide);
    };
    return drawnLarge(width) || drawnLarge(height);
  }
  if (name == "playAnimation") {
    float seconds = 0;
    record.ReadFloat("timeBetweenFrames", seconds);
    return seconds > 0 && seconds < kShortestStep;
  }
  return false;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// Half the mutations change the decoded record and encode it again; the others are libFuzzer's
// own, on the selector bytes and the encoding alike.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
  RecordMutator::Random random(seed);
  VOZ::Parameters record;
  if (size >= 2 && random() % 2 == 0 &&
      SUCCEEDED(VOZ::DecodeRecord(
          std::make_shared<const std::vector<unsigned char>>(data + 2, data + size), record))) {
    RecordMutator::Mutate(record, random, 0);
    const std::vector<unsigned char> encoded = VOZ::EncodeRecord(record);
    if (!encoded.empty() && encoded.size() + 2 <= maxSize) {
      std::memcpy(data + 2, encoded.data(), encoded.size());
      return encoded.size() + 2;
    }
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // llvmpipe draws on the calling thread instead of one thread per core: the fuzzer keeps to one.
  setenv("LP_NUM_THREADS", "0", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Sessions sessions;
  if (size < 2) return -1;
  const Function& function = kFunctions[data[0] % kFunctionCount];
  Session& session = *sessions.all[data[1] % kFormatCount];
  VOZ::Parameters record;
  if (FAILED(VOZ::DecodeRecord(
          std::make_shared<const std::vector<unsigned char>>(data + 2, data + size), record))) {
    return -1;  // the node refuses the message before any handler sees it
  }
  if (TooCostly(function, record)) return -1;
  Call(session, function, record);
  // The stage draws and sends the call's picture after answering: a harmless call behind it is
  // answered once that is done, so that what the picture does belongs to this input. Only while
  // the ledger still owes a picture for the calls so far: a call that changed nothing, failed, or
  // whose picture already left (counted processed then) has nothing to wait for, and most calls
  // are such (the round trip was a fifth of the harness's time).
  if (function.stage) {
    const Service::CallLedger::Status status = session.stage->GetStatus();
    if (status.processed < status.submitted) {
      static const std::uint8_t reframe = FunctionIndex("streamingReframe");
      Call(session, kFunctions[reframe], VOZ::Parameters());
    }
  }
  return 0;
}
