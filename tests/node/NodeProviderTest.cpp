// Nodes served on demand: a hypervisor's node provider makes the node that a selection names.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ReceivedLog.h"
#include "ScriptedRenderingNode.h"
#include "VOZ/Commands.h"
#include "VOZ/Node.h"
#include "Vorn/Context.h"
#include "Vorn/Criterion.h"
#include "Vorn/ServiceListener.h"
#include "Vorn/TraceSink.h"

namespace {

constexpr char kServerName[] = "RenderServer";
constexpr char kSessionId[] = "session-7";
constexpr char kNewSessionId[] = "session-8";

// A client node of its own context: each one is a connection of its own.
class Client {
 public:
  explicit Client(const std::string& url) : context_(url, false) {
    node_ = commands_.CreateNode("TestClients", Vorn::NodeSettings());
  }

  HRESULT Select(const std::string& identifier, Vorn::NodeId& nodeId) {
    return node_ ? node_->Select(kServerName, nodeId, Vorn::Criterion::Identifier(identifier))
                 : E_UNEXPECTED;
  }

  // The identifier that the node answers "identify" with.
  std::string Identify(const Vorn::NodeId& nodeId) {
    const ReceivedLog answers;
    if (FAILED(node_->CallAndWait(nodeId, "identify", 1, VOZ::Parameters(),
                                  answers.MakeCallbacks()))) {
      return "(no answer)";
    }
    std::string identifier;
    answers.Entries().at(0).record.ReadString("identifier", identifier);
    return identifier;
  }

 private:
  Vorn::Context context_;
  VOZ::Commands commands_{context_, "tests"};
  VOZ::Node* node_ = nullptr;
};

// The scripted rendering node's hypervisor, whose provider serves a node for every identifier it is
// asked for unless a test answers otherwise.
class NodeProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.GetHypervisor().SetNodeProvider(
        [this](const std::string& serverName, const std::string& identifier) {
          return Provide(serverName, identifier);
        });
  }

  Vorn::NodeProvision Provide(const std::string& serverName, const std::string& identifier) {
    std::optional<Vorn::NodeProvision> answer;
    {
      std::lock_guard lock(mutex_);
      asked_.push_back(serverName + "/" + identifier);
      answer = answer_;
    }
    askedChanged_.notify_all();
    if (answer) return *answer;
    auto node = std::make_unique<Vorn::NodeServer>(serverName, identifier);
    node->RegisterFunction("identify", 1, [identifier](const Vorn::CallRequest& request) {
      VOZ::Parameters answered;
      answered.WriteString("identifier", identifier);
      request.responder.Succeed(answered);
    });
    service_.GetHypervisor().AddNode(*node);
    std::lock_guard lock(mutex_);
    provided_.push_back(std::move(node));
    return {.result = S_OK};
  }

  std::vector<std::string> Asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

  Vorn::NodeServer& Provided(size_t index) {
    std::lock_guard lock(mutex_);
    return *provided_.at(index);
  }

  TestSupport::ScriptedRenderingNode service_{kServerName, kSessionId};
  std::mutex mutex_;
  std::condition_variable askedChanged_;
  // "serverName/identifier" of each provision asked for.
  std::vector<std::string> asked_;
  // What the provider answers instead of providing a node.
  std::optional<Vorn::NodeProvision> answer_;
  std::vector<std::unique_ptr<Vorn::NodeServer>> provided_;
};

TEST_F(NodeProviderTest, ProvidesANodeOnTheFirstSelectionOfItsIdentifierOnly) {
  Client first(service_.GetUrl());
  Client second(service_.GetUrl());
  Vorn::NodeId provided;
  Vorn::NodeId again;
  Vorn::NodeId served;

  ASSERT_EQ(first.Select(kNewSessionId, provided), S_OK);
  ASSERT_EQ(second.Select(kNewSessionId, again), S_OK);
  ASSERT_EQ(second.Select(kSessionId, served), S_OK);

  EXPECT_EQ(Asked(), std::vector<std::string>{std::string(kServerName) + "/" + kNewSessionId});
  EXPECT_EQ(again, provided);
  EXPECT_NE(served, provided);
  EXPECT_EQ(second.Identify(provided), kNewSessionId);
  EXPECT_EQ(service_.GetHypervisor().CountClients(Provided(0)), 2u);
}

struct RefusalCase {
  std::string name;
  Vorn::NodeProvision provision;
  std::string status;
  std::string errorMessage;
};

void PrintTo(const RefusalCase& refusal, std::ostream* out) {
  *out << refusal.name;
}

class NodeProviderRefusalTest : public NodeProviderTest,
                                public ::testing::WithParamInterface<RefusalCase> {
 protected:
  void SetUp() override {
    NodeProviderTest::SetUp();
    answer_ = GetParam().provision;
    previousSink_ = Vorn::SetTraceSink([this](const Vorn::TraceRecord& record) {
      std::lock_guard lock(mutex_);
      if (record.operation == "Select") selections_.push_back(record);
    });
  }
  void TearDown() override { Vorn::SetTraceSink(previousSink_); }

  std::vector<Vorn::TraceRecord> selections_;

 private:
  Vorn::TraceSink previousSink_;
};

TEST_P(NodeProviderRefusalTest, TheSelectingClientHearsWhyThereIsNoNode) {
  Client client(service_.GetUrl());
  Vorn::NodeId nodeId;

  EXPECT_EQ(client.Select(kNewSessionId, nodeId), E_FAIL);

  EXPECT_TRUE(nodeId.IsEmpty());
  std::lock_guard lock(mutex_);
  ASSERT_EQ(selections_.size(), 1u);
  EXPECT_EQ(selections_[0].result, E_FAIL);
  ASSERT_EQ(selections_[0].entries.size(), 1u);
  EXPECT_EQ(selections_[0].entries[0].category, GetParam().status);
  EXPECT_EQ(selections_[0].entries[0].text, GetParam().errorMessage);
}

INSTANTIATE_TEST_SUITE_P(
    Provisions, NodeProviderRefusalTest,
    ::testing::Values(RefusalCase{"ItsStatusAndMessage",
                                  {.result = E_ACCESSDENIED,
                                   .status = "SessionLimit",
                                   .errorMessage = "No more than 4 sessions"},
                                  "SessionLimit",
                                  "No more than 4 sessions"},
                      RefusalCase{"NoMatchingNodeWithoutAStatus",
                                  {.result = E_FAIL, .errorMessage = "The model is missing"},
                                  "NoMatchingNode",
                                  "The model is missing"},
                      RefusalCase{"NoMatchingNodeWhenNothingWasServed",
                                  {.result = S_OK},
                                  "NoMatchingNode",
                                  "No RenderServer node serves \"session-8\""}),
    [](const auto& testCase) { return testCase.param.name; });

// Two selections of one unknown identifier at once, read on two threads: the hypervisor's own for
// the service's address and a second listener's for a plain loopback address. The first provision
// holds on until the second selection was sent, long enough for it to reach the hypervisor and
// find no node: it must wait for the first provision, then find that node instead of asking again.
TEST_F(NodeProviderTest, ConcurrentSelectionsOfOneIdentifierGetOneNode) {
  constexpr auto kChanceToAskAgain = std::chrono::milliseconds(500);
  Vorn::ServiceListener secondDoor;
  secondDoor.ServeHypervisor(service_.GetHypervisor());
  ASSERT_EQ(secondDoor.Listen("127.0.0.1", 0, std::nullopt), S_OK);
  Client first(service_.GetUrl());
  Client second("ws://localhost:" + std::to_string(secondDoor.GetPort()) + "/hypervisor");
  Vorn::NodeId served;
  // Both connections open before the race, so that a selection is one message.
  ASSERT_EQ(first.Select(kSessionId, served), S_OK);
  ASSERT_EQ(second.Select(kSessionId, served), S_OK);
  std::promise<void> firstAsked;
  std::promise<void> secondSent;
  std::atomic<bool> firstCall{true};
  service_.GetHypervisor().SetNodeProvider(
      [&, secondSentFuture = secondSent.get_future().share()](const std::string& serverName,
                                                              const std::string& identifier) {
        if (firstCall.exchange(false)) {
          firstAsked.set_value();
          secondSentFuture.wait();
          // A second provision, which must not come, would show here.
          std::unique_lock lock(mutex_);
          askedChanged_.wait_for(lock, kChanceToAskAgain, [&] { return !asked_.empty(); });
        }
        return Provide(serverName, identifier);
      });

  Vorn::NodeId firstSelected;
  Vorn::NodeId secondSelected;
  auto firstSelection =
      std::async(std::launch::async, [&] { return first.Select(kNewSessionId, firstSelected); });
  ASSERT_EQ(firstAsked.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto secondSelection = std::async(std::launch::async, [&] {
    secondSent.set_value();
    return second.Select(kNewSessionId, secondSelected);
  });

  ASSERT_EQ(firstSelection.get(), S_OK);
  ASSERT_EQ(secondSelection.get(), S_OK);
  EXPECT_EQ(Asked().size(), 1u);
  EXPECT_EQ(secondSelected, firstSelected);
  EXPECT_EQ(second.Identify(secondSelected), kNewSessionId);
  EXPECT_EQ(service_.GetHypervisor().CountClients(Provided(0)), 2u);
}

}  // namespace

namespace {

// A provider replaced while it provides: the replacement waits for it, so that whoever owns the
// old provider may let it go as soon as SetNodeProvider returns.
TEST(NodeProviderReplacementTest, ReplacingTheProviderWaitsForAProvisionUnderWay) {
  TestSupport::ScriptedRenderingNode service{kServerName, kSessionId};
  std::promise<void> entered, released;
  std::shared_future<void> mayFinish = released.get_future().share();
  std::atomic<bool> finished{false};
  service.GetHypervisor().SetNodeProvider([&](const std::string&, const std::string&) {
    entered.set_value();
    mayFinish.wait();
    finished = true;
    return Vorn::NodeProvision{.result = E_FAIL, .status = "Parked"};
  });
  auto selection = std::async(std::launch::async, [&] {
    Client client(service.GetUrl());
    Vorn::NodeId nodeId;
    return client.Select(kNewSessionId, nodeId);
  });
  entered.get_future().wait();
  std::atomic<bool> replaced{false};
  auto replacement = std::async(std::launch::async, [&] {
    service.GetHypervisor().SetNodeProvider(nullptr);
    replaced = true;
    return finished.load();
  });
  // Long enough for a replacement that does not wait to be done.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(replaced) << "returned while the provider was still running";
  released.set_value();
  EXPECT_TRUE(replacement.get()) << "the provider had finished when the replacement returned";
  EXPECT_LT(selection.get(), 0);
}

}  // namespace
