#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "TECIWebRTCClientSession.h"
#include "Vorn/NodeId.h"

// The component's session on GStreamer's webrtcbin: offers a receive-only H.264 track to the
// rendering node, trickles ICE candidates both ways over the node, and decodes the track to RGBA
// for the callback.
class GstWebRtcClientSession : public TECIWebRTCClientSession {
  KRO_DECLARE_CLASS(GstWebRtcClientSession)
 public:
  // How long Start waits for the transport once the node answered the offer.
  static constexpr std::chrono::seconds kConnectTimeout{10};
  // How long Start asks for key frames once connected, and how often, until a picture shows.
  static constexpr std::chrono::seconds kFirstPictureWait{3};
  static constexpr std::chrono::milliseconds kKeyFrameRetry{250};

  GstWebRtcClientSession() = default;

  HRESULT Initialize(const void* context, VOZ::Node* node, Vorn::NodeId nodeId,
                     WebRTCFrameCallback callback, int flags) override;
  HRESULT Start() override;
  HRESULT RequestKeyFrame() override;
  HRESULT Stop() override;

 protected:
  ~GstWebRtcClientSession() override;

 private:
  // Ready: initialized. Offering: the offer is on its way and local candidates wait for its
  // answer, so that the node never hears of a peer's candidate before its offer.
  enum class State { New, Ready, Offering, Connecting, Connected, Failed, Stopped };
  using Candidate = std::pair<int, std::string>;

  // The one place the state changes; called under mutex_.
  void ChangeState(State next);
  HRESULT BuildPipeline();
  HRESULT Negotiate();
  // Runs step, one of webrtcbin's steps, unless the session stopped.
  bool StepUnlessStopped(const std::function<bool()>& step);
  void SendCandidate(const Candidate& candidate);
  // Called under mutex_, held in lock.
  void AwaitFirstPicture(std::unique_lock<std::mutex>& lock);

  static void OnPadAdded(GstElement* webrtcbin, GstPad* pad, gpointer self);
  static void OnIceCandidate(GstElement* webrtcbin, guint mLineIndex, gchar* candidate,
                             gpointer self);
  static void OnConnectionState(GstElement* webrtcbin, GParamSpec*, gpointer self);
  static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
  static GstFlowReturn OnSample(GstAppSink* appsink, gpointer self);

  // Set by Initialize, then read only.
  const void* context_ = nullptr;
  VOZ::Node* node_ = nullptr;
  Vorn::NodeId nodeId_;
  WebRTCFrameCallback callback_ = nullptr;
  std::shared_ptr<GstElement> pipeline_;
  // Shared with the subscription, whose handler may outlive Stop by one record.
  std::shared_ptr<GstElement> webrtcbin_;
  GstElement* depayloader_ = nullptr;  // the pipeline's

  // Set by Start, then read only.
  std::string peerId_;
  int64_t subscriptionId_ = 0;
  bool subscribed_ = false;

  // Held across each negotiation step and by Stop while it closes webrtcbin, which drops a step
  // that is pending then without an answer (its waiter would wait for good) and would be
  // restarted by a step that followed. Taken before mutex_, never while holding it.
  std::mutex stepMutex_;
  // Guards state_, heldCandidates_ and pictured_; held while the callback runs, so that Stop waits for it.
  std::mutex mutex_;
  std::condition_variable stateChanged_;
  State state_ = State::New;
  std::vector<Candidate> heldCandidates_;
  bool pictured_ = false;  // a picture went to the callback

  // The streaming thread's: rows packed tightly when the decoder's are padded.
  std::vector<unsigned char> packed_;
};

HRESULT MakeGstWebRtcClientSession(TECIWebRTCClientSession_var& session);
