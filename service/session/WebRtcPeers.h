#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "VOZ/Parameters.h"
#include "Vorn/CallRequest.h"
#include "WebRtcSender.h"
#include "session/FrameEncoder.h"
#include "session/RequestReader.h"

namespace Service {

// The WebRTC peers of one session, by the viewer's peer id: each a sender that the viewer's offer
// made, fed with every H.264 access unit the session encodes. The signalling calls are answered
// here, on the node's thread and outside the call numbering: they change no picture.
class WebRtcPeers {
 public:
  static constexpr std::size_t kMaxPeers = 16;
  using Maker =
      std::function<std::unique_ptr<WebRtcSender>(WebRtcSender::Events events, std::string& error)>;
  // publish sends a record of the candidate topic; keyFrameWanted asks the render thread for a key
  // frame. Both run on GStreamer's threads. Only a session of StreamFormat::WebRtc takes peers.
  // make makes the senders: GStreamer's, or a test's stand-in.
  WebRtcPeers(StreamFormat format, std::function<void(const VOZ::Parameters& candidate)> publish,
              std::function<void()> keyFrameWanted, Maker make = &WebRtcSender::Create);
  // Closes.
  ~WebRtcPeers();
  WebRtcPeers(const WebRtcPeers&) = delete;
  WebRtcPeers& operator=(const WebRtcPeers&) = delete;

  // The signalling functions' handlers.
  void Offer(const Vorn::CallRequest& request);
  void AddCandidate(const Vorn::CallRequest& request);
  void ClosePeer(const Vorn::CallRequest& request);
  void SendKeyFrame(const Vorn::CallRequest& request);

  // The render thread: one access unit to every peer.
  void Send(const unsigned char* data, std::size_t size);

  // Every peer goes, and no event of theirs runs once this returns; later offers are refused.
  void Close();

 private:
  struct Peer {
    std::shared_ptr<WebRtcSender> sender;
    std::uint64_t serial = 0;  // tells a peer from the one that replaced it under the same id
    std::optional<Vorn::CallResponder> offer;  // until the sender's answer is done
  };

  // Counts a caller that holds senders outside the lock, so that Close waits for it; false once
  // closed.
  bool Enter();
  void Leave();
  // Refuses the call unless this session takes peers, the request read well and the registry is
  // open; then it has entered.
  bool Admit(const Vorn::CallRequest& request, const RequestReader& reader);
  // The offer's work once admitted: a new sender under peerId, answering once it is done.
  void Join(const Vorn::CallRequest& request, const std::string& peerId, const std::string& offer);
  // The peer's sender, if the registry holds one under that id.
  std::shared_ptr<WebRtcSender> Find(const std::string& peerId);
  // A sender's own events cannot destroy it: its peer goes to the reaper instead.
  void Drop(const std::string& peerId, std::uint64_t serial);
  void Reap(std::stop_token stop);
  // Fails an offer still unanswered, then lets the sender go.
  static void Retire(Peer& peer);
  static void Refuse(const Vorn::CallRequest& request, const char* status,
                     const std::string& message);
  static void RefuseUnknownPeer(const Vorn::CallRequest& request, const std::string& peerId);

  const StreamFormat format_;
  const std::function<void(const VOZ::Parameters&)> publish_;
  const std::function<void()> keyFrameWanted_;
  const Maker make_;

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::map<std::string, Peer> peers_;
  std::vector<Peer> dropped_;  // for the reaper
  std::uint64_t nextSerial_ = 1;
  int handlers_ = 0;  // inside Enter .. Leave
  bool closed_ = false;
  std::jthread reaper_;
};

}  // namespace Service
