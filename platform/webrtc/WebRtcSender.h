#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// The sending side of one WebRTC video session: H.264 access units in, a send-only video track to
// one receiving peer out, through GStreamer's webrtcbin confined to loopback. The peer offers;
// this side answers.
class WebRtcSender {
 public:
  struct Events {
    // A local ICE candidate for the peer.
    std::function<void(int mLineIndex, const std::string& candidate)> candidate;
    // The peer needs a key frame: it just connected, or it asked (RTCP PLI or FIR).
    std::function<void()> keyFrameWanted;
    // The transport failed or closed for good: the peer is gone.
    std::function<void()> lost;
  };

  // Events run on GStreamer's threads, one at a time, never once the sender is destroyed: the
  // destructor waits for a running one, so an event must not destroy its sender. Null, with the
  // reason in error, when GStreamer or one of its elements is missing.
  static std::unique_ptr<WebRtcSender> Create(Events events, std::string& error);
  virtual ~WebRtcSender() = default;

  // Takes the peer's offer and makes the answer; done(true, answer) or done(false, reason) runs
  // once, on any thread, possibly before this returns.
  virtual void Answer(const std::string& offer,
                      std::function<void(bool ok, const std::string& sdpOrError)> done) = 0;
  virtual void AddRemoteCandidate(int mLineIndex, const std::string& candidate) = 0;
  // One access unit (Annex B byte stream, parameter sets in front of key frames), sent once the
  // transport is connected and dropped before. Never blocks on the network.
  virtual void Send(const unsigned char* data, std::size_t size) = 0;
  virtual bool IsConnected() const = 0;
};
