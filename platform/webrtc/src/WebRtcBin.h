#pragma once

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <memory>
#include <string>

// What both ends of a session do with webrtcbin: make one confined to loopback, and run its
// promise-based negotiation steps to completion from an application thread (never from one of
// the element's own threads, which would wait for itself).
namespace WebRtcBin {

struct ObjectUnref {
  void operator()(gpointer object) const { gst_object_unref(object); }
};
struct DescriptionFree {
  void operator()(GstWebRTCSessionDescription* description) const {
    gst_webrtc_session_description_free(description);
  }
};
using ElementPtr = std::unique_ptr<GstElement, ObjectUnref>;
using DescriptionPtr = std::unique_ptr<GstWebRTCSessionDescription, DescriptionFree>;

// A webrtcbin bundling every stream on one transport, its ICE agent confined to loopback; null,
// with the reason in error, when GStreamer or the element is missing or cannot be confined.
GstElement* Make(std::string& error);

// "create-offer" or "create-answer"; null, with the element's reason in error, on failure.
DescriptionPtr Create(GstElement* webrtcbin, const char* action, std::string& error);
// "set-local-description" or "set-remote-description".
bool Set(GstElement* webrtcbin, const char* action, const GstWebRTCSessionDescription& description,
         std::string& error);

// Null when sdp is no session description.
DescriptionPtr Parse(GstWebRTCSDPType type, const std::string& sdp);
std::string Text(const GstWebRTCSessionDescription& description);

// Connected once both ICE and DTLS are: RTP sent earlier is dropped, so a track may start only
// then.
GstWebRTCPeerConnectionState ConnectionState(GstElement* webrtcbin);

}  // namespace WebRtcBin
