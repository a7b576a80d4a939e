#pragma once

// The signalling of a WebRTC video session between a viewer's session (the offerer, receive
// only) and its rendering node (the answerer, send only). Every call is version 1 on the view's
// rendering node and names the viewer's peer, since several viewers may share one node.
namespace WebRtcSignalling {

// Call: "peerId", "sdp" (the offer). Answer: "sdp" (the answer).
constexpr char kOfferFunction[] = "pixWebRTCOffer";
// Call: "peerId", "sdpMLineIndex" (32-bit), "candidate" (an ICE candidate line).
constexpr char kCandidateFunction[] = "pixWebRTCIceCandidate";
// Call: "peerId". The node ends that peer's media session.
constexpr char kCloseFunction[] = "pixWebRTCClose";
// Call: "peerId". The node sends that peer a key frame. The receiver asks once its own side is
// connected: what the sender sent before may not have been decipherable yet, and a still scene
// sends nothing more.
constexpr char kKeyFrameFunction[] = "pixWebRTCKeyFrame";
// Topic of the rendering node: "peerId", "sdpMLineIndex", "candidate" for each candidate the
// node gathers for a peer.
constexpr char kCandidateTopic[] = "WebRTCSignal";

constexpr char kPeerIdKey[] = "peerId";
constexpr char kSdpKey[] = "sdp";
constexpr char kMLineIndexKey[] = "sdpMLineIndex";
constexpr char kCandidateKey[] = "candidate";

// RTP payload type and clock rate of the H.264 track.
constexpr int kH264PayloadType = 96;
constexpr int kVideoClockRate = 90000;

}  // namespace WebRtcSignalling
