#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Vorn/CallRequest.h"
#include "Vorn/NodeServer.h"
#include "WebRtcSender.h"

// The WebRTC side of a rendering node, as small as a test needs: answers the signalling functions
// on a node server, publishes its candidates on the signalling topic, and streams one solid colour
// picture as H.264 to the peer, a key frame whenever the sender wants one. Records what it heard.
class StreamingNode {
 public:
  struct Heard {
    std::string offer;
    std::string answer;
    std::vector<std::string> peerCandidates;       // from candidate calls
    std::vector<std::string> publishedCandidates;  // on the topic
    int keyFramesWanted = 0;
    bool lost = false;
    bool closed = false;
  };

  static constexpr int kWidth = 320;
  static constexpr int kHeight = 240;
  static constexpr unsigned char kColour[4] = {200, 60, 120, 255};

  explicit StreamingNode(Vorn::NodeServer& server);
  ~StreamingNode();
  StreamingNode(const StreamingNode&) = delete;
  StreamingNode& operator=(const StreamingNode&) = delete;

  // Offers from now on are answered with an error.
  void RefuseOffers();
  // Runs on the node's thread before each offer is answered.
  void BeforeAnswering(std::function<void()> hook);
  Heard GetHeard() const;
  // False when `done` did not hold within 10 s.
  bool WaitFor(const std::function<bool(const Heard&)>& done) const;

 private:
  void Offer(const Vorn::CallRequest& request);
  void Candidate(const Vorn::CallRequest& request);
  void Close(const Vorn::CallRequest& request);
  void Feed(std::stop_token stop);
  // The sender of the peer that this call names; null for another peer.
  WebRtcSender* SenderOf(const Vorn::CallRequest& request);

  Vorn::NodeServer& server_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Heard heard_;
  bool refuseOffers_ = false;
  std::function<void()> beforeAnswering_;
  bool keyFrameWanted_ = false;
  std::string peerId_;
  std::unique_ptr<WebRtcSender> sender_;
  // Last: stops first, so that it never sends through a sender being destroyed.
  std::jthread feeder_;
};
