#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "KROUnicodeString.h"
#include "Vorn/NodeId.h"

namespace JSON {
class JOStream;
}
namespace VOZ {
class Node;
}

// Quality samples of one H.264 view's stream, one per decoded frame, reported to the service
// ("pixSendQoS") in batches of kSamplesPerReport. Lives from the view's first H.264 record until
// its disconnection; used under the view's lock.
class KRO3DStreamingStatistics {
 public:
  static constexpr std::uint16_t kSamplesPerReport = 100;

  KRO3DStreamingStatistics(VOZ::Node* node, Vorn::NodeId nodeId);
  virtual ~KRO3DStreamingStatistics();
  KRO3DStreamingStatistics(const KRO3DStreamingStatistics&) = delete;
  KRO3DStreamingStatistics& operator=(const KRO3DStreamingStatistics&) = delete;

  // Times are wall-clock milliseconds; `serverGradient` is the service's interval between this
  // frame and the one before, which the client's own interval is taken from.
  void RecordFrame(const KROUnicodeString& serverId, std::uint64_t frameId,
                   std::uint32_t framesReceived, std::uint32_t framesDropped,
                   std::uint64_t receiveTime, std::uint16_t decodeDuration,
                   std::uint64_t serverGradient, std::uint64_t latestResolvedCallId,
                   std::uint64_t cameraTimestamp);

 private:
  friend class KRO3DStreamingViewerTestAccess;

  // The process's very first sample only starts the clock: it has no interval to measure.
  // Views of several viewers record at once, hence atomic.
  static std::atomic<bool> s_FirstSampleOfProcess;

  std::uint64_t m_LastReceiveTime = 0;
  std::uint64_t m_MaxResolvedCallId = 0;
  VOZ::Node* m_Node;
  Vorn::NodeId m_NodeId;
  std::uint16_t m_NbStat = 0;
  std::unique_ptr<JSON::JOStream> m_pJsonStat;
};
