// Faults of the network under a connected view, over WebSocket and TLS on loopback: whatever ends
// the connection or the rendering node, calls that were pending become error events, blocking
// calls return, and the view connects again.
#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "ChildProcess.h"
#include "StreamingViewerFixture.h"
#include "Vorn/Message.h"
#include "Vorn/MessageCodec.h"

namespace {

using Reply = TestSupport::ScriptedRenderingNode::Reply;
using TestSupport::ScriptedRenderingNode;

constexpr const char* kServer = "RenderServer";
constexpr const char* kSession = "session-A";

// A 320 × 200 picture at 4 bytes per pixel, 256 000 bytes. It serves as the reply to camera calls
// and as the body of the truncated message.
VOZ::Parameters RawPicture() {
  std::vector<unsigned char> pixels(320 * 200 * 4, 0x40);
  VOZ::Parameters frame;
  frame.WriteBuffer("colorImgBuffer", Vorn::Binary::Copy(pixels.data(), pixels.size()));
  return frame;
}

// An encoding failure is reported as a test failure, but the bytes are still returned.
std::vector<unsigned char> Encoded(const Vorn::Message& message) {
  std::vector<unsigned char> bytes;
  EXPECT_EQ(Vorn::EncodeMessage(message, bytes), S_OK);
  return bytes;
}

// A viewer streaming raw pictures of session "session-A" through the hypervisor of `host`, a
// scripted rendering node serving servedSession, which answers neither "hangHighlight" nor
// "hang".
class NetworkFaultTest : public testing::Test {
 protected:
  // servedSession defaults to session-A. NodeProcessFaultTest passes another session, so only its
  // child process serves the viewer's session.
  explicit NetworkFaultTest(const char* servedSession = kSession)
      : host(kServer, servedSession, TestSupport::Transport::Wss) {}

  void SetUp() override {
    host.Script("streamingSetCamera",
                {.then = [this](std::uint64_t) { host.Publish("StreamingEvent", RawPicture()); }});
    for (const char* function : {"hangHighlight", "hang"}) {
      // Never: these calls stay pending until the fault ends them.
      host.Script(function, {.outcome = Reply::Outcome::Never});
    }
    Window()->Expose();
  }
  HRESULT Connect() {
    return viewer->SetConnectionParameters(host.GetUrl(),
                                           {kSession, kServer, Vis::kViewSizedRawSession},
                                           KRO3DStreamingViewer::kNoAuthentification);
  }
  // Leaves an accounted call pending on view 0 and a blocking call waiting.
  void CallAndHang() {
    access.AccountedCall(0, "hangHighlight", KROStreamingErrorEvent::Highlight);
    ViewParameters& view = access.View(0);
    // The client node and node id are copied into the lambda before it starts, so the other thread
    // never reads the view table.
    blocking = std::async(std::launch::async, [node = view.clientNode, target = view.nodeId] {
      return node->CallAndWait(target, "hang", 1, VOZ::Parameters(),
                               VOZ::Callbacks([](const VOZ::Parameters&) { return S_OK; }));
    });
  }
  // The error event of the pending highlight, once presentation has dispatched it.
  KROPtr<KROStreamingErrorEvent> ErrorEvent() {
    std::vector<KROPtr<KROStreamingErrorEvent>> errors;
    // Each try swaps first, because the error reaches listeners only through OnSwap.
    Eventually([&] {
      access.OnSwap();
      errors = events->Of<KROStreamingErrorEvent>(KRO3DStreamingViewer::STREAMING_ERROR());
      return !errors.empty();
    });
    // Null if no error appeared before Eventually gave up.
    return errors.empty() ? KROPtr<KROStreamingErrorEvent>() : errors.front();
  }
  KROGraphicWindow* Window() const { return static_cast<KROGraphicWindow*>(viewer->GetSupport()); }

  ScriptedRenderingNode host;
  ViewerHolder viewer = MakeViewer();
  KRO3DStreamingViewerTestAccess access{*viewer};
  KROPtr<EventRecorder> events = KROPtr<EventRecorder>::Adopt(new EventRecorder(*viewer));
  std::future<HRESULT> blocking;
};

struct FaultCase {
  std::string name;
  // Applied to host's hypervisor once both calls are pending.
  std::function<void(Vorn::Hypervisor&)> fault;
  // What the error event's message says.
  std::string reason;
};

// Lets GoogleTest print a case by its name instead of its raw bytes.
void PrintTo(const FaultCase& fault, std::ostream* out) {
  *out << fault.name;
}

class ConnectionFaultTest : public NetworkFaultTest,
                            public testing::WithParamInterface<FaultCase> {};

TEST_P(ConnectionFaultTest, PendingCallsFailBlockingCallsReturnAndTheViewReconnects) {
  ASSERT_EQ(Connect(), S_OK);
  const std::size_t before = host.Calls().size();
  CallAndHang();
  // before + 2 covers the accounted hangHighlight and the blocking hang; both must have reached
  // the node before the fault.
  ASSERT_TRUE(host.WaitForCalls(before + 2));

  GetParam().fault(host.GetHypervisor());

  // The blocking call returns E_FAIL rather than hanging.
  EXPECT_EQ(blocking.get(), E_FAIL);
  const KROPtr<KROStreamingErrorEvent> error = ErrorEvent();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetFailedAction(), KROStreamingErrorEvent::Highlight);
  // Every fault case expects the status ConnectionLost. Only the message differs between cases,
  // and it is checked by substring.
  EXPECT_EQ(error->GetErrorStatus().ToStdString(), "ConnectionLost");
  EXPECT_NE(error->GetErrorMessage().ToStdString().find(GetParam().reason), std::string::npos)
      << error->GetErrorMessage().ToStdString();

  // The same view index must connect again to the same session afterwards.
  EXPECT_EQ(viewer->ConnectView(0, {kSession, kServer, Vis::kViewSizedRawSession}), S_OK);
  EXPECT_TRUE(viewer->IsViewActive(0));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ConnectionFaultTest,
    testing::Values(
        FaultCase{"Dropped", [](Vorn::Hypervisor& h) { h.DropClientConnections(); }, "dropped"},
        FaultCase{"Truncated",
                  [](Vorn::Hypervisor& h) {
                    auto bytes = Encoded({.kind = Vorn::MessageKind::Answer,
                                          .id = 1,
                                          .succeeded = true,
                                          .record = RawPicture()});
                    // Keeps half of a valid encoded answer, whose record alone holds 256 000
                    // picture bytes.
                    bytes.resize(bytes.size() / 2);
                    h.InjectRawToClients(bytes);
                  },
                  "malformed"},
        FaultCase{"WrongKind",
                  [](Vorn::Hypervisor& h) {
                    h.InjectRawToClients(
                        Encoded({.kind = Vorn::MessageKind::Grant, .serviceTicket = "ST-1"}));
                  },
                  "never receives"},
        FaultCase{"OverTheSizeLimit",
                  [](Vorn::Hypervisor& h) {
                    // One zero byte more than Vorn::kMaxMessageSize.
                    h.InjectRawToClients(std::vector<unsigned char>(Vorn::kMaxMessageSize + 1));
                  },
                  "over the size limit"}),
    [](const auto& testCase) { return testCase.param.name; });

// The rendering node of "session-A" is another process, joined to the hypervisor of `host`.
class NodeProcessFaultTest : public NetworkFaultTest {
 protected:
  NodeProcessFaultTest() : NetworkFaultTest("another-session") {}

  std::unique_ptr<TestSupport::ChildProcess> StartNodeProcess() {
    auto process = std::make_unique<TestSupport::ChildProcess>(std::vector<std::string>{
        RENDERING_NODE_PROCESS, host.GetUrl(), kServer, kSession, "320", "200"});
    // The child prints lines such as joined and called hang, and the test follows the child
    // through them.
    EXPECT_TRUE(process->WaitForLine("joined"));
    return process;
  }
};

TEST_F(NodeProcessFaultTest, AKilledNodeProcessFailsPendingCallsAndARestartedOneStreamsAgain) {
  auto process = StartNodeProcess();
  ASSERT_EQ(Connect(), S_OK);
  CallAndHang();
  // Both lines show the pending calls reached the child before it is killed.
  ASSERT_TRUE(process->WaitForLine("called hangHighlight"));
  ASSERT_TRUE(process->WaitForLine("called hang"));

  process->Kill();

  EXPECT_EQ(blocking.get(), E_FAIL);
  const KROPtr<KROStreamingErrorEvent> error = ErrorEvent();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetFailedAction(), KROStreamingErrorEvent::Highlight);
  // Unlike the connection faults, a node that is gone reports NodeRemoved.
  EXPECT_EQ(error->GetErrorStatus().ToStdString(), "NodeRemoved");
  EXPECT_NE(error->GetErrorMessage().ToStdString().find("left the hypervisor"), std::string::npos)
      << error->GetErrorMessage().ToStdString();

  // A new child process for the same session lets view 0 connect again.
  process = StartNodeProcess();
  EXPECT_EQ(viewer->ConnectView(0, {kSession, kServer, Vis::kViewSizedRawSession}), S_OK);
  EXPECT_TRUE(viewer->IsViewActive(0));
}

}  // namespace
