/*
 * Tests VOZ::Node::Select against a scripted rendering node service. A parameterised suite checks
 * which pairs of server name and identifier find the node. A count test checks how the hypervisor
 * counts clients per context connection. Two address tests expect Vorn::E_HOST_UNREACHABLE, once
 * where nothing listens and once after the hypervisor closes. SelectWith makes a fresh Commands
 * and client node on each call, so every selection goes through a new node on the given context.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "ReceivedLog.h"
#include "ScriptedRenderingNode.h"
#include "VOZ/Commands.h"
#include "VOZ/Node.h"
#include "Vorn/Context.h"
#include "Vorn/Criterion.h"
#include "Vorn/NodeId.h"
#include "Vorn/NodeSettings.h"

namespace {

constexpr char kServerName[] = "RenderServer";
constexpr char kSessionId[] = "session-7";

// Returns E_UNEXPECTED when CreateNode gives null, otherwise Select's own result; the Commands
// object lives only for this call.
HRESULT SelectWith(Vorn::Context& context, const std::string& serverName,
                   const std::string& identifier, Vorn::NodeId& nodeId) {
  VOZ::Commands commands(context, "tests");
  VOZ::Node* node = commands.CreateNode("TestClients", Vorn::NodeSettings());
  if (node == nullptr) return E_UNEXPECTED;
  return node->Select(serverName, nodeId, Vorn::Criterion::Identifier(identifier));
}

// name becomes the test's suffix through the naming lambda of the instantiation below.
struct SelectCase {
  std::string name;
  std::string serverName;
  std::string identifier;
  HRESULT expected;
};

class NodeSelectTest : public ::testing::TestWithParam<SelectCase> {
 protected:
  // Members are built in declaration order, so service_ exists before context_ asks it for its
  // URL.
  TestSupport::ScriptedRenderingNode service_{kServerName, kSessionId};
  Vorn::Context context_{service_.GetUrl(), false};
};

TEST_P(NodeSelectTest, FindsTheNodeServingBothServerNameAndIdentifier) {
  Vorn::NodeId nodeId;
  EXPECT_EQ(SelectWith(context_, GetParam().serverName, GetParam().identifier, nodeId),
            GetParam().expected);
  // nodeId must stay empty exactly when failure is expected, e.g. "OtherServer" expects E_FAIL, so
  // IsEmpty() must be true.
  EXPECT_EQ(nodeId.IsEmpty(), FAILED(GetParam().expected));
}

// Only "Matching" names both the served server and the served session; an empty identifier fails
// like a wrong one.
INSTANTIATE_TEST_SUITE_P(
    Criteria, NodeSelectTest,
    ::testing::Values(SelectCase{"Matching", kServerName, kSessionId, S_OK},
                      SelectCase{"OtherServer", "OtherServer", kSessionId, E_FAIL},
                      SelectCase{"OtherSession", kServerName, "session-8", E_FAIL},
                      SelectCase{"NoIdentifier", kServerName, "", E_FAIL}),
    [](const auto& testCase) { return testCase.param.name; });

// A client is its context's connection: it counts from its first selection of the node until it
// closes, however many of its client nodes select the node.
TEST(NodeSelectCountTest, CountsTheOpenConnectionsThatSelectedTheNode) {
  TestSupport::ScriptedRenderingNode service(kServerName, kSessionId);
  const auto clients = [&] {
    return service.GetHypervisor().CountClients(service.GetNodeServer());
  };
  // Polls for up to 10 seconds, since the count may change only after the call that closes a
  // connection has returned; a timeout yields false.
  const auto becomes = [&](size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (clients() != count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    return clients() == count;
  };
  // Held on the heap so the context can be destroyed partway through, at the reset below.
  auto first = std::make_unique<Vorn::Context>(service.GetUrl(), false);
  Vorn::Context second(service.GetUrl(), false);
  Vorn::NodeId nodeId;
  EXPECT_EQ(clients(), 0u);

  ASSERT_EQ(SelectWith(*first, kServerName, kSessionId, nodeId), S_OK);
  EXPECT_EQ(clients(), 1u);
  // A second selection over the same context, and a failed one over another, leave the count at 1.
  ASSERT_EQ(SelectWith(*first, kServerName, kSessionId, nodeId), S_OK);
  ASSERT_EQ(SelectWith(second, kServerName, "session-8", nodeId), E_FAIL);
  EXPECT_EQ(clients(), 1u);
  ASSERT_EQ(SelectWith(second, kServerName, kSessionId, nodeId), S_OK);
  EXPECT_EQ(clients(), 2u);

  // Destroying the first context ends its connection, which leaves only the second counted.
  first.reset();
  EXPECT_TRUE(becomes(1));
  // Ends the remaining connection from the service's side, with second still alive.
  service.GetHypervisor().DropClientConnections();
  EXPECT_TRUE(becomes(0));
}

TEST(NodeSelectAddressTest, FailsClearlyWhenNothingListensAtTheAddress) {
  Vorn::Context context("wss://nobody.localhost/hypervisor", false);
  Vorn::NodeId nodeId;
  EXPECT_EQ(SelectWith(context, kServerName, kSessionId, nodeId), Vorn::E_HOST_UNREACHABLE);
}

TEST(NodeSelectAddressTest, FailsClearlyOnceTheHypervisorStoppedListening) {
  TestSupport::ScriptedRenderingNode service(kServerName, kSessionId);
  // A "hang" call never gets a reply, so it stays pending until the connection ends.
  service.Script("hang", {.outcome = TestSupport::ScriptedRenderingNode::Reply::Outcome::Never});
  Vorn::Context context(service.GetUrl(), false);
  VOZ::Commands commands(context, "tests");
  VOZ::Node* node = commands.CreateNode("TestClients", Vorn::NodeSettings());
  ASSERT_NE(node, nullptr);
  Vorn::NodeId nodeId;
  ASSERT_EQ(node->Select(kServerName, nodeId, Vorn::Criterion::Identifier(kSessionId)), S_OK);
  const ReceivedLog pending;
  ASSERT_EQ(node->Call(nodeId, "hang", 1, node->CreateParameters(), pending.MakeCallbacks(), false),
            S_OK);
  ASSERT_TRUE(service.WaitForCalls(1));

  // Closed while the call is still pending, so the pending call has something to learn of.
  service.GetHypervisor().Close();

  // The connection's end has reached the client once the pending call has heard of it.
  ASSERT_TRUE(pending.WaitFor(1));
  EXPECT_EQ(node->Select(kServerName, nodeId, Vorn::Criterion::Identifier(kSessionId)),
            Vorn::E_HOST_UNREACHABLE);
}

}  // namespace
