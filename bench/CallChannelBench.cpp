// The cost of the call channel against the bare msgpack encoding of the same record: issuing
// one accounted call (view lock, numbering, encoding, hand-over to the transport) and handling
// one answer (decoding it, raising the view's call identifiers). Also measured: the least that
// handing an encoded record to another thread costs on this machine, the floor of any issuing.
// Prints the ratios at the end.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkFigures.h"
#include "KROVisPerspectiveCamera.h"
#include "VOZ/RecordCodec.h"
#include "ViewerTestAccess.h"
#include "Vorn/Hypervisor.h"
#include "Vorn/MessageCodec.h"
#include "Vorn/NodeServer.h"
#include "camera/RemoteObjectTypes.h"

namespace {

// A camera update, the call the viewer makes most.
VOZ::Parameters CameraRequest() {
  VOZ::Parameters request;
  request.WriteUint32("width", 1920);
  request.WriteUint32("height", 1080);
  request.WriteUint64("timestamp", 1765400000000);
  auto* camera = KROVisPerspectiveCamera::Create({1, 2, 3}, {0, 0, -1}, {0, 1, 0});
  request.WriteObject<KROVisCamera>("camera", RemoteObjectType::kCamera, *camera);
  camera->Release();
  return request;
}

// A viewer whose view 0 is connected to a rendering node that answers every call with its
// number, as the service does. The node holds its answers back until AnswerAll: the issuing
// thread is measured alone, not together with the threads that route and handle the answers
// (measured on their own below), which on a small machine would take its core.
struct ConnectedViewer {
  static constexpr const char* kUrl = "wss://render-bench.localhost/hypervisor";

  ConnectedViewer() {
    server.SetFallbackHandler([this](const Vorn::CallRequest& request) {
      std::lock_guard lock(heldMutex);
      held.push_back(request.responder);
    });
    hypervisor.AddNode(server);
    hypervisor.ListenInProcess(kUrl);
    viewer = new KRO3DStreamingViewer(&dialog, "bench", 0, 640, 480, 0);
    access = std::make_unique<KRO3DStreamingViewerTestAccess>(*viewer);
    access->AttachNode(0, kUrl, "RenderServer", "bench", std::chrono::seconds(60));
  }
  ~ConnectedViewer() {
    access.reset();
    viewer->Release();
  }
  // Answers what the node holds and waits until the view has every answer.
  void AnswerAll() {
    ViewParameters& view = access->View(0);
    for (;;) {
      std::vector<Vorn::CallResponder> answering;
      {
        std::lock_guard lock(heldMutex);
        answering.swap(held);
      }
      for (const Vorn::CallResponder& responder : answering) {
        VOZ::Parameters answer;
        answer.WriteUint64("callId", ++served);
        responder.Succeed(answer);
      }
      {
        KROMutexLock lock(*view.mutex);
        if (view.resolvedCallId >= view.submittedCallId) return;
      }
      std::this_thread::yield();
    }
  }
  std::mutex heldMutex;
  std::vector<Vorn::CallResponder> held;
  std::uint64_t served = 0;
  Vorn::Hypervisor hypervisor;
  Vorn::NodeServer server{"RenderServer", "bench"};
  KRODialog dialog{"bench"};
  KRO3DStreamingViewer* viewer = nullptr;
  std::unique_ptr<KRO3DStreamingViewerTestAccess> access;
};

void BareEncode(benchmark::State& state) {
  const VOZ::Parameters request = CameraRequest();
  for (auto _ : state) benchmark::DoNotOptimize(VOZ::EncodeRecord(request));
}
// Each is measured five times and reported by its median, which a passing load on the machine
// moves less than a mean.
BENCHMARK(BareEncode)->Repetitions(5)->ReportAggregatesOnly(true);

// The least that handing a call to another thread costs: the record encoded into a buffer of its
// own, queued under a lock for a thread that wakes for it and frees it.
void BareHandOff(benchmark::State& state) {
  const VOZ::Parameters request = CameraRequest();
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::vector<unsigned char>> queue;
  bool done = false;
  std::thread consumer([&] {
    std::unique_lock lock(mutex);
    for (;;) {
      ready.wait(lock, [&] { return done || !queue.empty(); });
      if (queue.empty()) return;
      std::vector<unsigned char> taken = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      benchmark::DoNotOptimize(taken.data());
      taken = {};
      lock.lock();
    }
  });
  for (auto _ : state) {
    std::vector<unsigned char> bytes = VOZ::EncodeRecord(request);
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(bytes));
    }
    ready.notify_one();
  }
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  ready.notify_one();
  consumer.join();
}
BENCHMARK(BareHandOff)->Repetitions(5)->ReportAggregatesOnly(true);

// Every 64 calls the clock stops while the node answers them, so that the backlog, and the
// memory it takes, stays small.
void AccountedCall(benchmark::State& state) {
  ConnectedViewer connected;
  const VOZ::Parameters request = CameraRequest();
  std::int64_t issued = 0;
  for (auto _ : state) {
    connected.access->AccountedCall(0, "streamingSetCamera", KROStreamingErrorEvent::SetCamera,
                                    request);
    if (++issued % 64 == 0) {
      state.PauseTiming();
      connected.AnswerAll();
      state.ResumeTiming();
    }
  }
  connected.AnswerAll();
}
BENCHMARK(AccountedCall)->Repetitions(5)->ReportAggregatesOnly(true);

void HandleAnswer(benchmark::State& state) {
  ConnectedViewer connected;
  Vorn::Message answer;
  answer.kind = Vorn::MessageKind::Answer;
  answer.id = 7;
  answer.succeeded = true;
  answer.record.WriteUint64("callId", 1);
  std::vector<unsigned char> bytes;
  Vorn::EncodeMessage(answer, bytes);
  auto message = std::make_shared<const std::vector<unsigned char>>(bytes);
  for (auto _ : state) {
    Vorn::Message received;
    Vorn::DecodeMessage(message, received);
    connected.access->UpdateCallIdentifier(0, received.record);
  }
}
BENCHMARK(HandleAnswer)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // Each benchmark's median CPU time per iteration.
  BenchmarkFigures cpuNanoseconds([](const auto& run) -> std::optional<double> {
    if (run.aggregate_name != "median") return std::nullopt;
    return run.GetAdjustedCPUTime();
  });
  BenchmarkFigures::RunAll(argc, argv, cpuNanoseconds);
  const double bare = cpuNanoseconds.Find("BareEncode");
  if (bare > 0) {
    std::printf("accounted call / bare encode: %.2f (goal <= 2)\n",
                cpuNanoseconds.Find("AccountedCall") / bare);
    std::printf("bare hand-off to another thread / bare encode: %.2f\n",
                cpuNanoseconds.Find("BareHandOff") / bare);
    std::printf("accounted call / bare hand-off: %.2f\n",
                cpuNanoseconds.Find("AccountedCall") / cpuNanoseconds.Find("BareHandOff"));
    std::printf("answer handling / bare encode: %.2f (goal <= 2)\n",
                cpuNanoseconds.Find("HandleAnswer") / bare);
  }
  benchmark::Shutdown();
  return 0;
}
