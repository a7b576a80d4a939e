/*
 * Tests KRO3DStreamingStatistics, which records one sample per received frame. After
 * kSamplesPerReport samples it sends the rendering node a "pixSendQoS" call whose "clientStat"
 * text is a JSON object of samples named from Frame_00000. The fixture clears the process-wide
 * first-sample flag around each test, so most statistics objects record from their first frame.
 * Tests that set the flag check that the process's first sample only starts the clock, and that
 * among several first samples at once just one is dropped. Batch pads the given samples with
 * frames 33 ms apart until a report goes out, so per-sample values can be read from its JSON.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "StreamingViewerFixture.h"
#include "ViewerTestAccess.h"
#include "frames/KRO3DStreamingStatistics.h"

namespace {

using Statistics = KRO3DStreamingStatistics;

// "Frame_00042": a sample's name in its batch.
std::string FrameName(std::size_t index) {
  std::string digits = std::to_string(index);
  // Pads to five digits, so 42 becomes "Frame_00042". The `min` keeps the pad count from going
  // negative, so an index of six digits or more is left unpadded.
  return "Frame_" + std::string(5 - std::min<std::size_t>(5, digits.size()), '0') + digits;
}

// One frame as the H.264 path reports it.
struct Sample {
  std::uint64_t receiveTime;
  std::uint64_t serverGradient = 0;
  std::uint64_t callId = 0;
  std::uint64_t cameraTimestamp = 0;
  // A sample reports a decode duration of 3 unless one is given.
  std::uint16_t decodeDuration = 3;
};

class StreamingStatisticsTest : public StreamingViewerTest {
 protected:
  void SetUp() override {
    StreamingViewerTest::SetUp();
    // TearDown sets the flag back to true.
    KRO3DStreamingViewerTestAccess::SetFirstSampleOfProcess(false);
  }
  void TearDown() override {
    KRO3DStreamingViewerTestAccess::SetFirstSampleOfProcess(true);
    StreamingViewerTest::TearDown();
  }

  std::unique_ptr<Statistics> MakeStatistics() {
    // Bound to view 0's client node and node id, so the reports reach the scripted node.
    return std::make_unique<Statistics>(access.View(0).clientNode, access.View(0).nodeId);
  }
  static void Record(Statistics& statistics, const Sample& sample, std::uint64_t frameId = 1) {
    // Every sample reports server "server-1" with 7 frames received and 2 dropped, which the first
    // test reads back.
    statistics.RecordFrame("server-1", frameId, 7, 2, sample.receiveTime, sample.decodeDuration,
                           sample.serverGradient, sample.callId, sample.cameraTimestamp);
  }
  // The "pixSendQoS" calls the node received, in order.
  std::vector<TestSupport::ScriptedRenderingNode::RecordedCall> Reports() {
    std::vector<TestSupport::ScriptedRenderingNode::RecordedCall> reports;
    for (auto& call : node.Calls()) {
      if (call.function == "pixSendQoS") reports.push_back(std::move(call));
    }
    return reports;
  }
  // Records `samples`, then frames 33 ms apart until a report goes out, and returns its batch.
  nlohmann::ordered_json Batch(const std::vector<Sample>& samples) {
    // A fresh object per batch, so the first sample given has no earlier receive time.
    std::unique_ptr<Statistics> statistics = MakeStatistics();
    const std::size_t reportsBefore = Reports().size();
    // Padding continues 33 ms after the last given sample, or from 0 when none is given.
    std::uint64_t time = 0;
    for (const Sample& sample : samples) {
      Record(*statistics, sample);
      time = sample.receiveTime;
    }
    for (std::size_t i = samples.size(); i < Statistics::kSamplesPerReport; ++i) {
      Record(*statistics, {.receiveTime = time += 33});
    }
    // On timeout this returns an empty JSON value, so the caller's size check fails instead of
    // reading a stale report.
    if (!Eventually([&] { return Reports().size() == reportsBefore + 1; })) return {};
    const auto reports = Reports();
    std::string text;
    EXPECT_EQ(reports.back().parameters.ReadString("clientStat", text), S_OK);
    return nlohmann::ordered_json::parse(text);
  }
};

// The process's very first sample only starts the clock, so its first report follows the 101st
// frame; a later object records from its first frame, with no interval yet.
TEST_F(StreamingStatisticsTest,
       TheProcessFirstSampleOnlyStartsTheClockAndEachHundredSamplesAreReported) {
  // With the flag set, the first of these 100 frames is used up, so only 99 are counted. The 101st
  // frame makes 100 and sends the report.
  KRO3DStreamingViewerTestAccess::SetFirstSampleOfProcess(true);
  std::unique_ptr<Statistics> first = MakeStatistics();
  std::uint64_t time = 10'000;
  for (int frame = 0; frame < 100; ++frame) Record(*first, {.receiveTime = time += 33});
  EXPECT_EQ(KRO3DStreamingViewerTestAccess::SampleCount(*first), 99);
  Record(*first, {.receiveTime = time += 33});
  ASSERT_TRUE(Eventually([&] { return Reports().size() == 1; }));

  const auto report = Reports().front();
  EXPECT_EQ(report.version, 1);
  std::uint16_t count = 0;
  EXPECT_EQ(report.parameters.ReadUint16("nbStat", count), S_OK);
  EXPECT_EQ(count, 100);
  std::string text;
  ASSERT_EQ(report.parameters.ReadString("clientStat", text), S_OK);
  const nlohmann::ordered_json batch = nlohmann::ordered_json::parse(text);
  ASSERT_EQ(batch.size(), 100u);
  std::size_t index = 0;
  for (const auto& [name, sample] : batch.items()) EXPECT_EQ(name, FrameName(index++));
  // The lost sample set the clock: the first recorded one already has its interval.
  EXPECT_EQ(batch["Frame_00000"]["framesPerSecond"], 30);
  const std::vector<std::string> members{"serverID",
                                         "frameId",
                                         "framesReceived",
                                         "framesDropped",
                                         "framesPerSecond",
                                         "decodeDuration",
                                         "networkGradient",
                                         "latestResolvedCallId",
                                         "latestResolvedCallIdDuration"};
  std::vector<std::string> order;
  for (const auto& [member, value] : batch["Frame_00000"].items()) order.push_back(member);
  EXPECT_EQ(order, members) << "members keep their order";
  EXPECT_EQ(batch["Frame_00000"]["serverID"], "server-1");
  EXPECT_EQ(batch["Frame_00000"]["framesReceived"], 7);
  EXPECT_EQ(batch["Frame_00000"]["framesDropped"], 2);

  // The flag is already used up, so this object records from its first frame, which has no
  // interval and thus 0 fps.
  const nlohmann::ordered_json later = Batch({{.receiveTime = 50'000}});
  EXPECT_EQ(later["Frame_00000"]["framesPerSecond"], 0) << "no interval before the first frame";
  EXPECT_EQ(later["Frame_00001"]["framesPerSecond"], 30);
}

TEST_F(StreamingStatisticsTest, RatesGradientsAndNewCallsFollowTheReceiveTimes) {
  struct Case {
    const char* what;
    std::vector<Sample> samples;
    // Of the last sample given.
    std::uint64_t framesPerSecond;
    std::int64_t networkGradient;
    std::vector<std::uint64_t> callIds;  // reported by each sample given
    std::uint64_t lastCallDuration;
  };
  // The gradient is the server gradient minus the receive interval: 33 − 33 = 0, 30 − 40 = −10,
  // and 40 − 1500 for the pause. Integer frame rates are 1000 / 33 = 30, 1000 / 40 = 25, and 0 for
  // 1500 ms.
  const std::vector<Case> cases{
      {"33 ms apart",
       {{.receiveTime = 1000}, {.receiveTime = 1033, .serverGradient = 33}},
       30,
       0,
       {0, 0},
       0},
      {"40 ms apart",
       {{.receiveTime = 1000}, {.receiveTime = 1040, .serverGradient = 30}},
       25,
       -10,
       {0, 0},
       0},
      {"a pause of 1500 ms",
       {{.receiveTime = 1000}, {.receiveTime = 2500, .serverGradient = 40}},
       0,
       40 - 1500,
       {0, 0},
       0},
      {"calls 5, 5, 7",
       {{.receiveTime = 1000, .callId = 5, .cameraTimestamp = 990},
        {.receiveTime = 1033, .callId = 5, .cameraTimestamp = 1000},
        {.receiveTime = 1066, .callId = 7, .cameraTimestamp = 1050}},
       30,
       -33,
       {5, 0, 7},
       1066 - 1050},
      {"no camera time stamp", {{.receiveTime = 1000, .callId = 9}}, 0, 0, {0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const nlohmann::ordered_json batch = Batch(c.samples);
    ASSERT_EQ(batch.size(), 100u);
    for (std::size_t i = 0; i < c.samples.size(); ++i) {
      EXPECT_EQ(batch[FrameName(i)]["latestResolvedCallId"], c.callIds[i]) << FrameName(i);
    }
    const std::string last = FrameName(c.samples.size() - 1);
    EXPECT_EQ(batch[last]["framesPerSecond"], c.framesPerSecond);
    EXPECT_EQ(batch[last]["networkGradient"], c.networkGradient);
    EXPECT_EQ(batch[last]["latestResolvedCallIdDuration"], c.lastCallDuration);
  }
}

// Views of several viewers record at once; the process's first sample must be taken once.
TEST_F(StreamingStatisticsTest, OnlyOneOfManyFirstSamplesAtOnceIsTheProcessFirst) {
  KRO3DStreamingViewerTestAccess::SetFirstSampleOfProcess(true);
  std::vector<std::unique_ptr<Statistics>> views;
  // Eight objects record their first sample on separate threads at the same time.
  for (int i = 0; i < 8; ++i) views.push_back(MakeStatistics());
  std::vector<std::thread> threads;
  for (auto& statistics : views) {
    threads.emplace_back([&statistics] { Record(*statistics, {.receiveTime = 1000}); });
  }
  for (std::thread& thread : threads) thread.join();
  int recorded = 0;
  for (const auto& statistics : views) {
    recorded += KRO3DStreamingViewerTestAccess::SampleCount(*statistics);
  }
  // Exactly one of the eight samples is taken as the process's first and dropped, leaving 7.
  EXPECT_EQ(recorded, 7);
}

}  // namespace
