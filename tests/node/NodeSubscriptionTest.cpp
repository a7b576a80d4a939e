/*
 * Tests subscriptions made through the ConnectedNodeTest fixture's node_, target_ and service_. It
 * checks ordered delivery on the thread that also runs call callbacks, unsubscribing by id,
 * NodeServer::Publish's onSent callback, and publishing again from inside onSent. It also checks
 * whether a subscription survives a dropped connection, depending on
 * SetCanDisconnectFromHypervisor. Frame and FrameOf wrap one uint32 under "frame" so that received
 * records can be matched to what was published. RoundTrip follows Subscribe before subscriber
 * counts are read or records published.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "ConnectedNodeTest.h"
#include "ReceivedLog.h"

namespace {

using NodeSubscriptionTest = ConnectedNodeTest;

VOZ::Parameters Frame(uint32_t number) {
  VOZ::Parameters frame;
  frame.WriteUint32("frame", number);
  return frame;
}

// A failed read is reported through EXPECT_EQ and then yields the 0 it started from.
uint32_t FrameOf(const VOZ::Parameters& record) {
  uint32_t number = 0;
  EXPECT_EQ(record.ReadUint32("frame", number), S_OK);
  return number;
}

TEST_F(NodeSubscriptionTest, HandlerGetsEveryPublicationInOrderOnTheDeliveryThread) {
  constexpr uint32_t kFrames = 5;
  const ReceivedLog frames;
  int64_t subscriptionId = 0;
  ASSERT_EQ(node_->Subscribe(target_, "StreamingEvent", frames.MakeHandler(), subscriptionId),
            S_OK);
  RoundTrip(*node_);
  EXPECT_EQ(service_.GetNodeServer().GetSubscriberCount("StreamingEvent"), 1u);

  // A call follows the five publications so that its answer's thread can be compared with the
  // handler's.
  for (uint32_t frame = 1; frame <= kFrames; ++frame)
    service_.Publish("StreamingEvent", Frame(frame));
  const ReceivedLog answers;
  ASSERT_EQ(node_->Call(target_, "streamingSetCamera", 1, node_->CreateParameters(),
                        answers.MakeCallbacks(), false),
            S_OK);

  ASSERT_TRUE(frames.WaitFor(kFrames));
  ASSERT_TRUE(answers.WaitFor(1));
  const auto received = frames.Entries();
  for (uint32_t frame = 1; frame <= kFrames; ++frame) {
    EXPECT_EQ(FrameOf(received[frame - 1].record), frame);
    EXPECT_EQ(received[frame - 1].thread, answers.Entries()[0].thread);
  }
  EXPECT_NE(received[0].thread, std::this_thread::get_id());
}

TEST_F(NodeSubscriptionTest, UnsubscribeStopsDeliveriesOfThatTopicOnly) {
  const ReceivedLog frames;
  const ReceivedLog statuses;
  int64_t framesId = 0;
  int64_t statusesId = 0;
  ASSERT_EQ(node_->Subscribe(target_, "StreamingEvent", frames.MakeHandler(), framesId), S_OK);
  ASSERT_EQ(node_->Subscribe(target_, "StatusEvent", statuses.MakeHandler(), statusesId), S_OK);
  RoundTrip(*node_);
  service_.Publish("StreamingEvent", Frame(1));
  ASSERT_TRUE(frames.WaitFor(1));

  EXPECT_EQ(node_->Unsubscribe(framesId), S_OK);
  // A second Unsubscribe with the same id returns S_FALSE rather than an error.
  EXPECT_EQ(node_->Unsubscribe(framesId), S_FALSE);
  service_.Publish("StreamingEvent", Frame(2));
  service_.Publish("StatusEvent", Frame(3));

  // Both publications went the same way; the second has arrived, so the first had too.
  ASSERT_TRUE(statuses.WaitFor(1));
  // Frame 2 never reached the handler, while the StatusEvent subscription still received frame 3.
  EXPECT_EQ(frames.Entries().size(), 1u);
  EXPECT_EQ(FrameOf(statuses.Entries()[0].record), 3u);
}

TEST_F(NodeSubscriptionTest, OnSentRunsOnceTheRecordHasLeftForTheSubscriber) {
  const ReceivedLog frames;
  int64_t subscriptionId = 0;
  ASSERT_EQ(node_->Subscribe(target_, "StreamingEvent", frames.MakeHandler(), subscriptionId),
            S_OK);
  RoundTrip(*node_);
  std::atomic<int> sent{0};
  std::promise<void> sentOnce;

  service_.GetNodeServer().Publish("StreamingEvent", Frame(1), [&] {
    // Only the first run sets the promise, since a second set_value would throw std::future_error;
    // sent counts every run.
    if (++sent == 1) sentOnce.set_value();
  });

  ASSERT_TRUE(frames.WaitFor(1));
  ASSERT_EQ(sentOnce.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // A later record goes the same way: once it has arrived, nothing of the first is left to run.
  service_.GetNodeServer().Publish("StreamingEvent", Frame(2));
  ASSERT_TRUE(frames.WaitFor(2));
  EXPECT_EQ(sent, 1);
}

TEST_F(NodeSubscriptionTest, OnSentRunsAtOnceWhenNobodyWaitsForTheRecord) {
  // A server for session-8 that no client has selected.
  Vorn::NodeServer unserved(kServerName, "session-8");
  // Selected but not subscribed to, then not served at all.
  for (Vorn::NodeServer* publisher : {&service_.GetNodeServer(), &unserved}) {
    std::optional<std::thread::id> ranOn;
    publisher->Publish("StreamingEvent", Frame(1), [&] { ranOn = std::this_thread::get_id(); });
    // onSent has already run, synchronously inside Publish and on the publishing thread.
    EXPECT_EQ(ranOn, std::this_thread::get_id());
  }
}

// The way a publisher keeps one frame on its way at a time: the next goes from the last one's
// onSent, on whatever thread that runs, and must neither deadlock nor reorder.
TEST_F(NodeSubscriptionTest, PublishingFromOnSentDeliversEveryRecordInOrder) {
  constexpr uint32_t kFrames = 50;
  const ReceivedLog frames;
  int64_t subscriptionId = 0;
  ASSERT_EQ(node_->Subscribe(target_, "StreamingEvent", frames.MakeHandler(), subscriptionId),
            S_OK);
  RoundTrip(*node_);
  std::promise<void> lastSent;
  // std::function lets the lambda call itself through the captured reference; each onSent copies
  // frame, because publishFrom's argument may be gone by the time onSent runs.
  std::function<void(uint32_t)> publishFrom = [&](uint32_t frame) {
    service_.GetNodeServer().Publish("StreamingEvent", Frame(frame), [&, frame] {
      // Frames 1 to 49 each publish the next from their onSent; frame 50 ends the chain by setting
      // lastSent.
      if (frame < kFrames) {
        publishFrom(frame + 1);
      } else {
        lastSent.set_value();
      }
    });
  };

  publishFrom(1);

  ASSERT_EQ(lastSent.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_TRUE(frames.WaitFor(kFrames));
  const auto received = frames.Entries();
  ASSERT_EQ(received.size(), kFrames);
  for (uint32_t frame = 1; frame <= kFrames; ++frame) {
    EXPECT_EQ(FrameOf(received[frame - 1].record), frame);
  }
}

// A node that may disconnect from the hypervisor keeps streaming across a lost connection; one that
// may not loses its subscription with the connection.
class NodeReconnectionTest : public ConnectedNodeTest,
                             public ::testing::WithParamInterface<bool> {};

TEST_P(NodeReconnectionTest, ASubscriptionOutlivesTheConnectionOnlyWhenTheNodeMayDisconnect) {
  const bool mayDisconnect = GetParam();
  Vorn::NodeSettings settings;
  settings.SetCanDisconnectFromHypervisor(mayDisconnect);
  VOZ::Node* node = commands_.CreateNode("TestClients", settings);
  const ReceivedLog frames;
  int64_t subscriptionId = 0;
  ASSERT_EQ(node->Subscribe(target_, "StreamingEvent", frames.MakeHandler(), subscriptionId), S_OK);
  // The never-answered call shows when the node has learned of the lost connection.
  service_.Script("hang", {.outcome = Outcome::Never});
  const ReceivedLog pending;
  ASSERT_EQ(node->Call(target_, "hang", 1, VOZ::Parameters(), pending.MakeCallbacks(), false),
            S_OK);
  ASSERT_TRUE(service_.WaitForCalls(1));

  service_.GetHypervisor().DropClientConnections();

  // The loss has reached the node once its pending call heard of it.
  ASSERT_TRUE(pending.WaitFor(1));
  EXPECT_FALSE(pending.Entries()[0].succeeded);
  // Runs only when mayDisconnect is set, waiting up to 10 seconds for the subscription to reappear
  // at the server after reconnection.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (mayDisconnect && service_.GetNodeServer().GetSubscriberCount("StreamingEvent") == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  RoundTrip(*node);
  EXPECT_EQ(service_.GetNodeServer().GetSubscriberCount("StreamingEvent"), mayDisconnect ? 1u : 0u);
  service_.Publish("StreamingEvent", Frame(7));
  // In the "No" case, frames is checked only after a round trip that follows the publication.
  RoundTrip(*node);

  if (mayDisconnect) {
    ASSERT_TRUE(frames.WaitFor(1));
    EXPECT_EQ(FrameOf(frames.Entries()[0].record), 7u);
    EXPECT_EQ(node->Unsubscribe(subscriptionId), S_OK);
  } else {
    EXPECT_TRUE(frames.Entries().empty());
    // The subscription went with the connection, so its id is no longer known and Unsubscribe
    // returns S_FALSE.
    EXPECT_EQ(node->Unsubscribe(subscriptionId), S_FALSE);
  }
}

INSTANTIATE_TEST_SUITE_P(MayDisconnect, NodeReconnectionTest, ::testing::Bool(),
                         [](const auto& testCase) { return testCase.param ? "Yes" : "No"; });

}  // namespace
