/*
 * Turns webrtcbin's promise-based action signals into blocking calls that report failures as text.
 * Make creates an element that uses one bundled transport and only loopback ICE. Create and Set
 * emit an action and then wait in Await for the promise's reply, which is read for an error or for
 * the description made. Parse and Text convert between SDP text and descriptions, and
 * ConnectionState reads the element's property.
 */
#include "WebRtcBin.h"

#include "LoopbackIce.h"

namespace WebRtcBin {
namespace {

struct PromiseUnref {
  void operator()(GstPromise* promise) const { gst_promise_unref(promise); }
};
using PromisePtr = std::unique_ptr<GstPromise, PromiseUnref>;

// Emits action with promise last and waits for its reply; the reply stays the promise's. Null
// reply and true: done with nothing to say. False, with the reason in error, on failure.
bool Await(GstPromise* promise, const GstStructure*& reply, std::string& error) {
  // The reply is cleared first, so a caller never sees a stale reply after a failure.
  reply = nullptr;
  // The wait blocks the calling thread; any result other than replied, such as interrupted or
  // expired, counts as a failure.
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
    error = "webrtcbin dropped the request";
    return false;
  }
  reply = gst_promise_get_reply(promise);
  GError* failure = nullptr;
  if (reply && gst_structure_get(reply, "error", G_TYPE_ERROR, &failure, nullptr)) {
    error = failure ? failure->message : "webrtcbin failed";
    g_clear_error(&failure);
    return false;
  }
  return true;
}

}  // namespace

// The caller owns the returned reference, because the element is sunk here.
GstElement* Make(std::string& error) {
  if (!EnsureGStreamer()) {
    error = "GStreamer cannot start";
    return nullptr;
  }
  GstElement* webrtcbin = gst_element_factory_make("webrtcbin", nullptr);
  if (!webrtcbin) {
    error = "GStreamer has no webrtcbin";
    return nullptr;
  }
  gst_object_ref_sink(webrtcbin);
  // With max-bundle, all media share one transport, so one set of candidates serves every track.
  gst_util_set_object_arg(G_OBJECT(webrtcbin), "bundle-policy", "max-bundle");
  if (!ConfineIceToLoopback(webrtcbin)) {
    gst_object_unref(webrtcbin);
    error = "webrtcbin's ICE agent cannot be confined to loopback";
    return nullptr;
  }
  return webrtcbin;
}

DescriptionPtr Create(GstElement* webrtcbin, const char* action, std::string& error) {
  const PromisePtr promise(gst_promise_new());
  // The options argument is null, so webrtcbin uses its defaults.
  g_signal_emit_by_name(webrtcbin, action, nullptr, promise.get());
  const GstStructure* reply = nullptr;
  if (!Await(promise.get(), reply, error)) return nullptr;
  // The reply's field is named after what was made: "offer" or "answer".
  const char* const field = g_str_equal(action, "create-offer") ? "offer" : "answer";
  GstWebRTCSessionDescription* description = nullptr;
  if (!reply || !gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION,
                                   &description, nullptr)) {
    error = std::string("webrtcbin made no ") + field;
    return nullptr;
  }
  // gst_structure_get hands over a copy of the boxed description, which DescriptionPtr now owns.
  return DescriptionPtr(description);
}

bool Set(GstElement* webrtcbin, const char* action, const GstWebRTCSessionDescription& description,
         std::string& error) {
  const PromisePtr promise(gst_promise_new());
  g_signal_emit_by_name(webrtcbin, action, &description, promise.get());
  const GstStructure* reply = nullptr;
  return Await(promise.get(), reply, error);
}

// Returns null for text that fails to parse or has no media. On success the description takes the
// message.
DescriptionPtr Parse(GstWebRTCSDPType type, const std::string& sdp) {
  GstSDPMessage* message = nullptr;
  if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK) return nullptr;
  // An unparsable text still yields an empty message: a description has at least one medium.
  if (gst_sdp_message_medias_len(message) == 0) {
    gst_sdp_message_free(message);
    return nullptr;
  }
  return DescriptionPtr(gst_webrtc_session_description_new(type, message));
}

std::string Text(const GstWebRTCSessionDescription& description) {
  gchar* text = gst_sdp_message_as_text(description.sdp);
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

GstWebRTCPeerConnectionState ConnectionState(GstElement* webrtcbin) {
  // NEW is the result if the property cannot be read.
  GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
  g_object_get(webrtcbin, "connection-state", &state, nullptr);
  return state;
}

}  // namespace WebRtcBin
