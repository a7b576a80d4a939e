// What a context's network connection accepts and refuses, against a hypervisor listening on
// loopback over TLS with the test authority (or in plain text).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ReceivedLog.h"
#include "ScriptedRenderingNode.h"
#include "TestCertificates.h"
#include "VOZ/Commands.h"
#include "VOZ/Node.h"
#include "Vorn/Binary.h"
#include "Vorn/Context.h"
#include "Vorn/Criterion.h"
#include "Vorn/Hypervisor.h"
#include "Vorn/NodeServer.h"
#include "Vorn/ServiceListener.h"

namespace {

using TestSupport::ScriptedRenderingNode;
using TestSupport::Transport;

// The server name and identifier that ScriptedRenderingNode serves and that Select asks for.
constexpr char kServerName[] = "RenderServer";
constexpr char kSessionId[] = "session-7";

// Each call creates a fresh Commands and client node on the context. The 10-second call timeout
// bounds a failing selection, and a node that cannot be created yields E_UNEXPECTED.
HRESULT Select(Vorn::Context& context, Vorn::NodeId& nodeId) {
  context.SetCallTimeout(std::chrono::seconds(10));
  VOZ::Commands commands(context, "tests");
  VOZ::Node* node = commands.CreateNode("TestClients", Vorn::NodeSettings());
  if (node == nullptr) return E_UNEXPECTED;
  return node->Select(kServerName, nodeId, Vorn::Criterion::Identifier(kSessionId));
}

// The service's URL with another host and path.
std::string At(const ScriptedRenderingNode& service, const std::string& host,
               const std::string& path = "/hypervisor") {
  const std::string& url = service.GetUrl();
  const std::string port = url.substr(url.rfind(':') + 1, url.find('/', 6) - url.rfind(':') - 1);
  return "wss://" + host + ":" + port + path;
}

struct AddressCase {
  std::string name;
  // Builds the URL from the listening service.
  std::function<std::string(const ScriptedRenderingNode&)> url;
  HRESULT expected;
};

// Lets gtest print the case by name instead of dumping the std::function's bytes.
void PrintTo(const AddressCase& address, std::ostream* out) {
  *out << address.name;
}

class NetworkAddressTest : public ::testing::TestWithParam<AddressCase> {
 protected:
  // Every address case gets its own TLS service, so its port differs between cases.
  ScriptedRenderingNode service_{kServerName, kSessionId, Transport::Wss};
};

TEST_P(NetworkAddressTest, SelectsOnlyWhereTheAddressAndTheCertificateHoldUp) {
  Vorn::Context context(GetParam().url(service_), false);
  Vorn::NodeId nodeId;
  EXPECT_EQ(Select(context, nodeId), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, NetworkAddressTest,
    ::testing::Values(
        AddressCase{"TheService", [](const auto& s) { return s.GetUrl(); }, S_OK},
        AddressCase{"ItsAddress", [](const auto& s) { return At(s, "127.0.0.1"); }, S_OK},
        AddressCase{"LocalhostItself", [](const auto& s) { return At(s, "localhost"); }, S_OK},
        AddressCase{"ANameTheCertificateLacks",
                    [](const auto& s) { return At(s, "two.labels.localhost"); },
                    Vorn::E_UNTRUSTED_SERVER},
        AddressCase{"AnotherPath", [](const auto& s) { return At(s, "localhost", "/other"); },
                    Vorn::E_HOST_UNREACHABLE},
        AddressCase{"PlainTextToATlsPort",
                    [](const auto& s) {
                      std::string url = At(s, "127.0.0.1");
                      // Replaces the first three characters, "wss", with "ws", keeping host, port
                      // and path.
                      return url.replace(0, 3, "ws");
                    },
                    Vorn::E_HOST_UNREACHABLE},
        AddressCase{"PlainTextToAnotherMachine",
                    [](const auto&) { return std::string("ws://render.example.com/hypervisor"); },
                    E_INVALIDARG},
        AddressCase{"NotAWebSocket",
                    [](const auto&) { return std::string("https://localhost/hypervisor"); },
                    E_INVALIDARG},
        AddressCase{"NoHost", [](const auto&) { return std::string("wss://:443/hypervisor"); },
                    E_INVALIDARG},
        AddressCase{"PortOutOfRange",
                    [](const auto&) { return std::string("wss://localhost:70000/hypervisor"); },
                    E_INVALIDARG}),
    [](const auto& testCase) { return testCase.param.name; });

// The same context is reused, so each SetCertificateAuthorityFile call takes effect for the next
// Select. An empty file leaves nothing trusted, a missing file is an invalid argument, and the
// test authority succeeds.
TEST(NetworkTrustTest, AContextTrustsOnlyTheAuthoritiesItIsGiven) {
  ScriptedRenderingNode service(kServerName, kSessionId, Transport::Wss);
  Vorn::Context context(service.GetUrl(), false);
  Vorn::NodeId nodeId;
  context.SetCertificateAuthorityFile("");
  EXPECT_EQ(Select(context, nodeId), Vorn::E_UNTRUSTED_SERVER);
  context.SetCertificateAuthorityFile("/nonexistent/authorities.pem");
  EXPECT_EQ(Select(context, nodeId), E_INVALIDARG);
  context.SetCertificateAuthorityFile(TestSupport::Certificates().authorityFile);
  EXPECT_EQ(Select(context, nodeId), S_OK);
}

TEST(NetworkPlainTextTest, ALoopbackListenerServesPlainWebSockets) {
  Vorn::Hypervisor hypervisor;
  Vorn::NodeServer server(kServerName, kSessionId);
  hypervisor.AddNode(server);
  Vorn::ServiceListener listener;
  listener.ServeHypervisor(hypervisor);
  // With std::nullopt as the third argument, binding to all interfaces is refused; loopback is
  // accepted.
  EXPECT_EQ(listener.Listen("0.0.0.0", 0, std::nullopt), E_INVALIDARG);
  ASSERT_EQ(listener.Listen("127.0.0.1", 0, std::nullopt), S_OK);
  // A listener listens only once; a second Listen is refused by state rather than by its
  // arguments.
  EXPECT_EQ(listener.Listen("127.0.0.1", 0, std::nullopt), E_INVALID_STATE);

  // Port 0 was asked for, so the actual port comes from GetPort after Listen succeeds.
  Vorn::Context context("ws://localhost:" + std::to_string(listener.GetPort()) + "/hypervisor",
                        false);
  Vorn::NodeId nodeId;
  EXPECT_EQ(Select(context, nodeId), S_OK);
}

// A node server of "another process" — here another connection — joins the hypervisor, serves
// calls and publishes to subscribers; when it leaves, its calls fail and it is no longer selected.
TEST(NetworkJoinTest, ANodeServerJoinsOverTheNetworkServesAndLeaves) {
  // The service has its own, different identifier, so a selection of kSessionId can find only the
  // joined server.
  ScriptedRenderingNode service(kServerName, "another-session", Transport::Wss);
  auto joined = std::make_unique<Vorn::NodeServer>(kServerName, kSessionId);
  joined->RegisterFunction("echo", 1, [](const Vorn::CallRequest& request) {
    request.responder.Succeed(request.parameters);
  });
  ASSERT_EQ(joined->JoinHypervisor(service.GetUrl()), S_OK);

  Vorn::Context context(service.GetUrl(), false);
  VOZ::Commands commands(context, "tests");
  VOZ::Node* node = commands.CreateNode("TestClients", Vorn::NodeSettings());
  Vorn::NodeId target;
  ASSERT_EQ(node->Select(kServerName, target, Vorn::Criterion::Identifier(kSessionId)), S_OK);
  const ReceivedLog published;
  int64_t subscriptionId = 0;
  ASSERT_EQ(node->Subscribe(target, "StreamingEvent", published.MakeHandler(), subscriptionId),
            S_OK);
  VOZ::Parameters request;
  request.WriteString("text", "hello");
  const ReceivedLog answered;
  ASSERT_EQ(node->CallAndWait(target, "echo", 1, request, answered.MakeCallbacks()), S_OK);
  EXPECT_EQ(answered.Entries().at(0).record, request);

  VOZ::Parameters frame;
  frame.WriteUint64("frame", 1);
  std::promise<void> sent;
  // The callback fulfils the promise once the frame has left, which is checked after delivery
  // below.
  joined->Publish("StreamingEvent", frame, [&] { sent.set_value(); });
  ASSERT_TRUE(published.WaitFor(1));
  EXPECT_EQ(published.Entries()[0].record, frame);
  EXPECT_EQ(sent.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

  // Destroying the joined server takes it off the hypervisor, so both a call and a new selection
  // of its identifier fail.
  joined.reset();
  const ReceivedLog failed;
  EXPECT_EQ(node->CallAndWait(target, "echo", 1, request, failed.MakeCallbacks()), E_FAIL);
  Vorn::NodeId again;
  EXPECT_EQ(node->Select(kServerName, again, Vorn::Criterion::Identifier(kSessionId)), E_FAIL);
}

// Frames published in a burst wait in the queue of the connection they leave on, whose writing
// outlasts the burst by far; that connection closes under them. Each frame's onSent still runs,
// once, whether it was written or dropped. The connection is the subscriber's for a node of the
// hypervisor's process, the node's own link for one that joined it.
class NetworkQueuedPublicationTest : public ::testing::TestWithParam<bool> {};

TEST_P(NetworkQueuedPublicationTest, OnSentRunsOnceForEachFrameWhenTheConnectionCloses) {
  // Sixteen frames of 1 MiB (1 << 20 bytes) each, which makes 16 MiB queued on one connection just
  // before it is dropped.
  constexpr size_t kFrames = 16;
  const bool joinedNode = GetParam();
  ScriptedRenderingNode service(kServerName, kSessionId, Transport::Wss);
  Vorn::NodeServer joined(kServerName, "joined-session");
  // Answers any call, including streamingGetStatus below, when the joined server is the target.
  joined.SetFallbackHandler(
      [](const Vorn::CallRequest& request) { request.responder.Succeed(VOZ::Parameters()); });
  if (joinedNode) {
    ASSERT_EQ(joined.JoinHypervisor(service.GetUrl()), S_OK);
  }
  Vorn::NodeServer& publisher = joinedNode ? joined : service.GetNodeServer();
  Vorn::Context context(service.GetUrl(), false);
  VOZ::Commands commands(context, "tests");
  VOZ::Node* node = commands.CreateNode("TestClients", Vorn::NodeSettings());
  Vorn::NodeId target;
  ASSERT_EQ(
      node->Select(kServerName, target, Vorn::Criterion::Identifier(publisher.GetIdentifier())),
      S_OK);
  int64_t subscriptionId = 0;
  ASSERT_EQ(node->Subscribe(
                target, "StreamingEvent", [](const VOZ::Parameters&) {}, subscriptionId),
            S_OK);
  // One full call round trip is completed before the burst.
  ASSERT_EQ(node->CallAndWait(target, "streamingGetStatus", 1, VOZ::Parameters(),
                              ReceivedLog().MakeCallbacks()),
            S_OK);
  const std::vector<unsigned char> pixels(size_t{1} << 20, 0x80);
  VOZ::Parameters frame;
  frame.WriteBuffer("colorImgBuffer", Vorn::Binary::Copy(pixels.data(), pixels.size()));
  // The {} value-initializes each counter to zero.
  std::array<std::atomic<int>, kFrames> sent{};

  for (auto& count : sent) publisher.Publish("StreamingEvent", frame, [&count] { ++count; });
  // Closes the connections while the frames are still queued.
  service.GetHypervisor().DropClientConnections();

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const auto allSent = [&] {
    return std::all_of(sent.begin(), sent.end(), [](const auto& count) { return count > 0; });
  };
  while (!allSent() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  for (const auto& count : sent) EXPECT_EQ(count, 1);
}

INSTANTIATE_TEST_SUITE_P(Publishers, NetworkQueuedPublicationTest, ::testing::Bool(),
                         [](const auto& testCase) {
                           return testCase.param ? "JoinedNode" : "LocalNode";
                         });

}  // namespace
