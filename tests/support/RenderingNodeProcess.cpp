// A rendering node in a process of its own, for the tests of a node process that dies: joins the
// hypervisor at the URL it is given, prints "joined" once served, then publishes a raw picture of
// the size it is given on "StreamingEvent" every few milliseconds, each once the last went, until
// it is killed. Calls whose
// function starts with "hang" are never answered, only printed ("called hang…"); the others get
// {"callId": their number}.
//
//   rendering_node_process URL SERVER_NAME SESSION_ID WIDTH HEIGHT
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Vorn/Binary.h"
#include "Vorn/NodeServer.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s URL SERVER_NAME SESSION_ID WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  const std::size_t width = std::stoul(argv[4]);
  const std::size_t height = std::stoul(argv[5]);
  Vorn::NodeServer node(argv[2], argv[3]);
  std::atomic<std::uint64_t> calls{0};
  node.SetFallbackHandler([&calls](const Vorn::CallRequest& request) {
    const std::uint64_t callId = ++calls;
    if (request.function.rfind("hang", 0) == 0) {
      std::printf("called %s\n", request.function.c_str());
      std::fflush(stdout);
      return;
    }
    VOZ::Parameters answer;
    answer.WriteUint64("callId", callId);
    request.responder.Succeed(answer);
  });
  if (FAILED(node.JoinHypervisor(argv[1]))) {
    std::fprintf(stderr, "cannot join %s\n", argv[1]);
    return 1;
  }
  std::printf("joined\n");
  std::fflush(stdout);
  std::vector<unsigned char> pixels(width * height * 4, 0x80);
  // As a real node paces itself: pictures published faster than the link carries them would queue
  // ahead of the answers, which then come late, however slow the machine.
  std::atomic<bool> onItsWay{false};
  for (;;) {
    if (!onItsWay.exchange(true)) {
      VOZ::Parameters frame;
      frame.WriteBuffer("colorImgBuffer", Vorn::Binary::Copy(pixels.data(), pixels.size()));
      frame.WriteUint64("latestResolvedCallId", calls);
      node.Publish("StreamingEvent", frame, [&onItsWay] { onItsWay = false; });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
