/*
 * Collects per-frame quality samples of one stream into a JSON object and sends the batch to the
 * service through "pixSendQoS" once kSamplesPerReport samples have built up. RecordFrame is the
 * only entry point. It works out a frame rate and a network gradient from consecutive receive
 * times. It tags a sample with a resolved call id only when that id beats every earlier one. It
 * appends the sample under a numbered key, then sends and resets the batch. A process-wide atomic
 * flag makes the process's first call only set the clock.
 */
#include "frames/KRO3DStreamingStatistics.h"

#include <cstdio>
#include <new>

#include "JSON/JOStream.h"
#include "KROSystem.h"
#include "VOZ/Callbacks.h"
#include "VOZ/Node.h"
#include "VOZ/Parameters.h"

namespace {
// A gap longer than this restarts the rate measure instead of reporting a rate near zero.
constexpr std::uint64_t kRateRestartMs = 1000;
}  // namespace

std::atomic<bool> KRO3DStreamingStatistics::s_FirstSampleOfProcess{true};

KRO3DStreamingStatistics::KRO3DStreamingStatistics(VOZ::Node* node, Vorn::NodeId nodeId)
    : m_Node(node), m_NodeId(std::move(nodeId)) {}

KRO3DStreamingStatistics::~KRO3DStreamingStatistics() = default;

void KRO3DStreamingStatistics::RecordFrame(const KROUnicodeString& serverId, std::uint64_t frameId,
                                           std::uint32_t framesReceived,
                                           std::uint32_t framesDropped, std::uint64_t receiveTime,
                                           std::uint16_t decodeDuration,
                                           std::uint64_t serverGradient,
                                           std::uint64_t latestResolvedCallId,
                                           std::uint64_t cameraTimestamp) {
  if (s_FirstSampleOfProcess.exchange(false)) {
    m_LastReceiveTime = receiveTime;
    return;
  }
  if (!m_pJsonStat) {
    m_pJsonStat.reset(new (std::nothrow) JSON::JOStream);
    KRO_ASSERT(m_pJsonStat);
  }
  if (m_LastReceiveTime == 0) m_LastReceiveTime = receiveTime;
  std::uint64_t interval = receiveTime - m_LastReceiveTime;
  // Computed before a long gap restarts the measure: serverGradient 16 after a 1500 ms gap gives
  // 16 - 1500 = -1484, while a 20 ms interval gives -4.
  const auto networkGradient =
      static_cast<std::int64_t>(serverGradient) - static_cast<std::int64_t>(interval);
  if (interval > kRateRestartMs) {
    m_LastReceiveTime = receiveTime;
    interval = 0;
  }
  // Integer division: a 40 ms interval gives 25, a 30 ms one 33, and an interval of 0 (first
  // sample of this view, or just restarted) gives 0.
  const std::uint64_t framesPerSecond =
      m_LastReceiveTime != 0 && interval != 0 ? 1000 / interval : 0;

  std::uint64_t newCallId = 0;
  std::uint64_t newCallDuration = 0;
  // A zero camera timestamp, or an id no greater than one already seen, leaves both call fields at
  // 0 in the sample.
  if (cameraTimestamp > 0 && latestResolvedCallId > m_MaxResolvedCallId) {
    m_MaxResolvedCallId = latestResolvedCallId;
    newCallId = latestResolvedCallId;
    newCallDuration = receiveTime - cameraTimestamp;
  }

  JSON::JOStream sample;
  sample.Add("serverID", serverId.ToStdString())
      .Add("frameId", frameId)
      .Add("framesReceived", static_cast<unsigned>(framesReceived))
      .Add("framesDropped", static_cast<unsigned>(framesDropped))
      .Add("framesPerSecond", framesPerSecond)
      .Add("decodeDuration", static_cast<unsigned>(decodeDuration))
      .Add("networkGradient", static_cast<std::int64_t>(networkGradient))
      .Add("latestResolvedCallId", newCallId)
      .Add("latestResolvedCallIdDuration", newCallDuration);
  char name[16];
  // Keys run "Frame_00000" to "Frame_00099"; six letters, five digits and the terminator fit the
  // 16 bytes.
  std::snprintf(name, sizeof name, "Frame_%05hu", m_NbStat);
  m_pJsonStat->Add(name, sample);
  ++m_NbStat;
  m_LastReceiveTime = receiveTime;

  if (m_NbStat >= kSamplesPerReport) {
    VOZ::Parameters report = m_Node->CreateParameters();
    report.WriteUint16("nbStat", m_NbStat);
    report.WriteString("clientStat", m_pJsonStat->Stringify());
    // A report that cannot be sent is not missed: the next batch follows 100 frames later.
    m_Node->Call(m_NodeId, "pixSendQoS", 1, report, VOZ::Callbacks(VOZ::Callbacks::Handler{}),
                 false);
    // The accumulator is made again by the next sample; m_MaxResolvedCallId and m_LastReceiveTime
    // carry over into the next batch.
    m_pJsonStat.reset();
    m_NbStat = 0;
  }
}
