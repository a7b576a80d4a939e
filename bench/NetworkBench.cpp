// The node library over WebSocket and TLS on loopback, against bare Beast doing the same:
// throughput of 1920 x 1080 RGBA frames (8.3 MB messages) published by a rendering node and
// received by a viewer's subscription handler, against a bare Beast WebSocket over TLS sending the
// same bytes; and the round trip of a small blocking call. Prints the throughput ratio at the end.
#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "BenchmarkFigures.h"
#include "ScriptedRenderingNode.h"
#include "TestCertificates.h"
#include "ViewerTestAccess.h"
#include "Vis/UID.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr std::size_t kFrameBytes = 1920 * 1080 * 4;
// Frames published ahead of the ones received: enough to keep both ends busy, few enough that the
// sender's queue stays small, as a rendering node paced by its renderer would.
constexpr std::uint64_t kFramesInFlight = 3;

// A viewer's view 0 subscribed to a rendering node over wss on loopback; the handler hands each
// record to the viewer, then counts it.
struct StreamingViewer {
  explicit StreamingViewer(TestSupport::Transport transport = TestSupport::Transport::Wss)
      : node("RenderServer", "bench", transport) {
    TestSupport::TrustTestAuthority();
    viewer = new KRO3DStreamingViewer(&dialog, "bench", 0, 1920, 1080, 0);
    access = std::make_unique<KRO3DStreamingViewerTestAccess>(*viewer);
    access->AttachNode(0, node.GetUrl(), "RenderServer", "bench", std::chrono::seconds(60));
    ViewParameters& view = access->View(0);
    // As once a first picture is on screen: frames beyond the few the view keeps are dropped,
    // and their memory goes back to be received into again.
    view.displayedFrameId = Vis::UID::defaultFrameId.ToString();
    view.clientNode->Subscribe(
        view.nodeId, "StreamingEvent",
        [this](const VOZ::Parameters& record) {
          access->OnReceiveStream(0, record);
          {
            std::lock_guard lock(mutex);
            ++received;
          }
          arrived.notify_all();
        },
        view.subscriptionId);
    while (node.GetNodeServer().GetSubscriberCount("StreamingEvent") == 0)
      std::this_thread::yield();
  }
  ~StreamingViewer() {
    access.reset();
    viewer->Release();
  }
  void WaitForReceived(std::uint64_t count) {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return received >= count; });
  }

  TestSupport::ScriptedRenderingNode node;
  KRODialog dialog{"bench"};
  KRO3DStreamingViewer* viewer = nullptr;
  std::unique_ptr<KRO3DStreamingViewerTestAccess> access;
  std::mutex mutex;
  std::condition_variable arrived;
  std::uint64_t received = 0;
};

void NodeLibraryFrames(benchmark::State& state) {
  StreamingViewer streaming;
  std::vector<unsigned char> pixels(kFrameBytes, 0x5A);
  VOZ::Parameters frame;
  frame.WriteBuffer("colorImgBuffer", Vorn::Binary::Copy(pixels.data(), pixels.size()));
  std::uint64_t published = 0;
  for (auto _ : state) {
    streaming.node.Publish("StreamingEvent", frame);
    ++published;
    if (published > kFramesInFlight) streaming.WaitForReceived(published - kFramesInFlight);
  }
  streaming.WaitForReceived(published);
  state.SetBytesProcessed(static_cast<std::int64_t>(published * kFrameBytes));
}
BENCHMARK(NodeLibraryFrames)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// A bare Beast WebSocket server over TLS that sends the same frame until the client goes.
void BareBeastFrames(benchmark::State& state) {
  const auto& certificates = TestSupport::Certificates();
  asio::ssl::context serverTls(asio::ssl::context::tls_server);
  serverTls.use_certificate_chain_file(certificates.chainFile);
  serverTls.use_private_key_file(certificates.keyFile, asio::ssl::context::pem);
  asio::ssl::context clientTls(asio::ssl::context::tls_client);
  clientTls.load_verify_file(certificates.authorityFile);
  clientTls.set_verify_mode(asio::ssl::verify_peer);

  asio::io_context serverIo;
  tcp::acceptor acceptor(serverIo, {asio::ip::make_address("127.0.0.1"), 0});
  const unsigned short port = acceptor.local_endpoint().port();
  std::thread server([&] {
    websocket::stream<beast::ssl_stream<tcp::socket>> ws(acceptor.accept(), serverTls);
    ws.next_layer().handshake(asio::ssl::stream_base::server);
    ws.accept();
    ws.binary(true);
    ws.auto_fragment(false);
    const std::vector<unsigned char> pixels(kFrameBytes, 0x5A);
    beast::error_code error;
    while (!error) ws.write(asio::buffer(pixels), error);
  });

  asio::io_context clientIo;
  websocket::stream<beast::ssl_stream<tcp::socket>> ws(clientIo, clientTls);
  beast::get_lowest_layer(ws).connect({asio::ip::make_address("127.0.0.1"), port});
  ws.next_layer().handshake(asio::ssl::stream_base::client);
  ws.handshake("localhost", "/");
  ws.read_message_max(0);
  beast::flat_buffer buffer;
  std::int64_t frames = 0;
  for (auto _ : state) {
    ws.read(buffer);
    benchmark::DoNotOptimize(buffer.data().data());
    buffer.consume(buffer.size());
    ++frames;
  }
  state.SetBytesProcessed(frames * static_cast<std::int64_t>(kFrameBytes));
  beast::get_lowest_layer(ws).close();
  server.join();
}
BENCHMARK(BareBeastFrames)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// In-process, the round trip shows what the thread hand-offs alone cost.
void SmallCallRoundTrip(benchmark::State& state, TestSupport::Transport transport) {
  StreamingViewer streaming(transport);
  ViewParameters& view = streaming.access->View(0);
  const VOZ::Parameters request;
  for (auto _ : state) {
    view.clientNode->CallAndWait(view.nodeId, "streamingGetStatus", 1, request,
                                 VOZ::Callbacks([](const VOZ::Parameters&) { return S_OK; }));
  }
}
BENCHMARK_CAPTURE(SmallCallRoundTrip, Wss, TestSupport::Transport::Wss)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2);
BENCHMARK_CAPTURE(SmallCallRoundTrip, InProcess, TestSupport::Transport::InProcess)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  BenchmarkFigures bytesPerSecond([](const auto& run) -> std::optional<double> {
    const auto bytes = run.counters.find("bytes_per_second");
    if (bytes == run.counters.end()) return std::nullopt;
    return bytes->second;
  });
  BenchmarkFigures::RunAll(argc, argv, bytesPerSecond);
  const double bare = bytesPerSecond.Find("BareBeastFrames");
  if (bare > 0) {
    std::printf("frame throughput, node library / bare Beast over TLS: %.2f (goal >= 0.8)\n",
                bytesPerSecond.Find("NodeLibraryFrames") / bare);
  }
  benchmark::Shutdown();
  return 0;
}
