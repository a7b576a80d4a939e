/*
 * Carries H.264 access units pushed by the caller through appsrc, h264parse and rtph264pay into a
 * send-only webrtcbin track. Create builds and starts the pipeline, and Answer then takes the
 * peer's offer and returns the answer's SDP. ICE candidates travel out through events_.candidate
 * and in through AddRemoteCandidate. Connection changes and the receiver's key frame requests
 * reach the caller as events, each raised while mutex_ is held. Send drops data unless the state
 * is Connected. The destructor closes the state first, so that no event runs once teardown has
 * begun.
 */
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "WebRtcBin.h"
#include "WebRtcSender.h"
#include "WebRtcSignalling.h"

namespace {

// Enough for a few seconds of a large stream: past it the newest access units are dropped rather
// than the caller blocked.
constexpr guint64 kMaxQueuedBytes = 8 * 1024 * 1024;

// These are the sending track's caps, given to the transceiver as codec preferences; the
// static_assert keeps them equal to the signalling's payload type and clock rate.
constexpr char kTrackCaps[] =
    "application/x-rtp,media=video,encoding-name=H264,clock-rate=90000,payload=96";
static_assert(WebRtcSignalling::kH264PayloadType == 96 &&
              WebRtcSignalling::kVideoClockRate == 90000);

// appsrc → h264parse → rtph264pay → webrtcbin, sending only.
class GstWebRtcSender final : public WebRtcSender {
 public:
  explicit GstWebRtcSender(Events events) : events_(std::move(events)) {}

  // Closed is set under mutex_, so the destructor waits for any event that is running, and every
  // later handler returns without calling events_. Only after that are the pipeline stopped and
  // the handlers disconnected. The change to Closed raises no event.
  ~GstWebRtcSender() override {
    {
      const std::lock_guard lock(mutex_);
      ChangeState(State::Closed);
    }
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    if (webrtcbin_) g_signal_handlers_disconnect_by_data(webrtcbin_.get(), this);
  }

  // On failure Build returns false with the reason in error. Whatever it already made stays in
  // pipeline_ and webrtcbin_ and is released with the sender.
  bool Build(std::string& error) {
    webrtcbin_.reset(WebRtcBin::Make(error));
    if (!webrtcbin_) return false;
    pipeline_.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    GstElement* const source = gst_element_factory_make("appsrc", nullptr);
    GstElement* const parser = gst_element_factory_make("h264parse", nullptr);
    GstElement* const payloader = gst_element_factory_make("rtph264pay", nullptr);
    if (!source || !parser || !payloader) {
      for (GstElement* element : {source, parser, payloader}) {
        // These elements are still floating and belong to no bin, so sinking and then unreffing
        // them frees them.
        if (element) gst_object_unref(gst_object_ref_sink(element));
      }
      error = "GStreamer lacks appsrc, h264parse or rtph264pay";
      return false;
    }
    GstCaps* const h264 = gst_caps_from_string(
        "video/x-h264,stream-format=byte-stream,alignment=au");
    // The source is live and timestamps each buffer as it arrives. With block FALSE and the
    // max-bytes limit, a full queue drops data instead of blocking Send.
    g_object_set(source, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE,
                 "block", FALSE, "max-bytes", kMaxQueuedBytes, "caps", h264, nullptr);
    gst_caps_unref(h264);
    // With leaky-type upstream, a full queue loses the newest buffer and keeps the ones already
    // queued.
    gst_util_set_object_arg(G_OBJECT(source), "leaky-type", "upstream");
    // Parameter sets before every key frame, so that the receiver can start at any of them.
    g_object_set(parser, "config-interval", -1, nullptr);
    g_object_set(payloader, "config-interval", -1, "pt", WebRtcSignalling::kH264PayloadType,
                 nullptr);
    // The property is set only when this payloader has it, so Build works either way.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(payloader), "aggregate-mode")) {
      gst_util_set_object_arg(G_OBJECT(payloader), "aggregate-mode", "zero-latency");
    }
    // The pipeline owns the source once it is added to the bin, so source_ only borrows it.
    source_ = GST_APP_SRC(source);
    gst_bin_add_many(GST_BIN(pipeline_.get()), source, parser, payloader,
                     webrtcbin_.get(), nullptr);
    // The elements are already in the pipeline at this point, so a failed link leaves them to be
    // freed along with pipeline_.
    if (!gst_element_link_many(source, parser, payloader, nullptr) || !LinkTrack(payloader)) {
      error = "the sending pipeline cannot be linked";
      return false;
    }

    // The probe on appsrc's source pad sees upstream events, including the force-key-unit requests
    // that the payloader passes up.
    GstPad* const sourcePad = gst_element_get_static_pad(source, "src");
    gst_pad_add_probe(sourcePad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, &OnUpstreamEvent, this,
                      nullptr);
    gst_object_unref(sourcePad);
    g_signal_connect(webrtcbin_.get(), "on-ice-candidate", G_CALLBACK(&OnIceCandidate), this);
    g_signal_connect(webrtcbin_.get(), "notify::connection-state",
                     G_CALLBACK(&OnConnectionState), this);
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      error = "the sending pipeline cannot start";
      return false;
    }
    return true;
  }

  // Each step blocks on webrtcbin's promise, and done runs exactly once, with the error or with
  // the answer's text. The remote offer must be set before an answer can be created. Candidate
  // events may arrive after the local description is set and before done runs.
  void Answer(const std::string& offer,
              std::function<void(bool ok, const std::string& sdpOrError)> done) override {
    std::string error;
    const WebRtcBin::DescriptionPtr remote = WebRtcBin::Parse(GST_WEBRTC_SDP_TYPE_OFFER, offer);
    if (!remote) return done(false, "the offer is no session description");
    if (!WebRtcBin::Set(webrtcbin_.get(), "set-remote-description", *remote, error)) {
      return done(false, error);
    }
    const WebRtcBin::DescriptionPtr answer =
        WebRtcBin::Create(webrtcbin_.get(), "create-answer", error);
    if (!answer || !WebRtcBin::Set(webrtcbin_.get(), "set-local-description", *answer, error)) {
      return done(false, error);
    }
    done(true, WebRtcBin::Text(*answer));
  }

  void AddRemoteCandidate(int mLineIndex, const std::string& candidate) override {
    g_signal_emit_by_name(webrtcbin_.get(), "add-ice-candidate", static_cast<guint>(mLineIndex),
                          candidate.c_str());
  }

  // The data is copied into a new buffer, so the caller may reuse it at once; anything sent before
  // the connection or after a loss is dropped silently.
  void Send(const unsigned char* data, std::size_t size) override {
    if (!IsConnected() || !data || size == 0) return;
    // The pipeline takes the buffer whatever happens to it: a full queue drops it.
    gst_app_src_push_buffer(source_, gst_buffer_new_memdup(data, size));
  }

  // The state is read atomically without mutex_, so Send never waits behind a running event.
  bool IsConnected() const override { return state_.load() == State::Connected; }

 private:
  // Lost and Closed are final: OnConnectionState ignores any change once the state has reached
  // either of them.
  enum class State { Waiting, Connected, Lost, Closed };

  // The one place the state changes, under mutex_; runs the event that the change means.
  void ChangeState(State next) {
    // Because of the exchange, a repeated state is a no-op; Connected reported twice asks for only
    // one key frame.
    const State previous = state_.exchange(next);
    if (previous == next) return;
    if (next == State::Connected && events_.keyFrameWanted) events_.keyFrameWanted();
    if (next == State::Lost && events_.lost) events_.lost();
  }

  // Links the payloader to a send-only track whose codec is the signalling's H.264.
  bool LinkTrack(GstElement* payloader) {
    // Each sink_%u request gives webrtcbin a new transceiver, which the code below reads from the
    // pad.
    GstPad* const sink = gst_element_request_pad_simple(webrtcbin_.get(), "sink_%u");
    GstPad* const source = gst_element_get_static_pad(payloader, "src");
    const bool linked = sink && source && gst_pad_link(source, sink) == GST_PAD_LINK_OK;
    if (linked) {
      // g_object_get returns a reference to the transceiver, which is dropped after it is
      // configured.
      GstWebRTCRTPTransceiver* transceiver = nullptr;
      g_object_get(sink, "transceiver", &transceiver, nullptr);
      GstCaps* const caps = gst_caps_from_string(kTrackCaps);
      // The answer is made before any data flows: the codec must be known without it.
      g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY,
                   "codec-preferences", caps, nullptr);
      gst_caps_unref(caps);
      gst_object_unref(transceiver);
    }
    if (source) gst_object_unref(source);
    if (sink) gst_object_unref(sink);
    return linked;
  }

  // The handler holds mutex_ while the event runs, so the destructor waits for it. After Closed,
  // candidates are dropped.
  static void OnIceCandidate(GstElement*, guint mLineIndex, gchar* candidate, gpointer self) {
    auto* const sender = static_cast<GstWebRtcSender*>(self);
    const std::lock_guard lock(sender->mutex_);
    if (sender->state_.load() == State::Closed || !sender->events_.candidate) return;
    sender->events_.candidate(static_cast<int>(mLineIndex), candidate);
  }

  // The peer state is read before mutex_ is taken. States other than connected, failed and closed
  // leave the state unchanged, so a disconnect does not count as a loss.
  static void OnConnectionState(GstElement* webrtcbin, GParamSpec*, gpointer self) {
    auto* const sender = static_cast<GstWebRtcSender*>(self);
    const GstWebRTCPeerConnectionState connection = WebRtcBin::ConnectionState(webrtcbin);
    const std::lock_guard lock(sender->mutex_);
    const State state = sender->state_.load();
    if (state == State::Closed || state == State::Lost) return;
    if (connection == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED) {
      sender->ChangeState(State::Connected);
    } else if (connection == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED ||
               connection == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED) {
      sender->ChangeState(State::Lost);
    }
  }

  // The payloader passes the receiver's key frame requests (RTCP PLI or FIR) up to here.
  static GstPadProbeReturn OnUpstreamEvent(GstPad*, GstPadProbeInfo* info, gpointer self) {
    auto* const sender = static_cast<GstWebRtcSender*>(self);
    if (gst_video_event_is_force_key_unit(GST_PAD_PROBE_INFO_EVENT(info))) {
      const std::lock_guard lock(sender->mutex_);
      if (sender->state_.load() == State::Connected && sender->events_.keyFrameWanted) {
        sender->events_.keyFrameWanted();
      }
    }
    return GST_PAD_PROBE_OK;
  }

  // Any member of events_ may be empty; each one is checked before it is called.
  const Events events_;
  // Held while an event runs, so that the destructor waits for it.
  std::mutex mutex_;
  // Read without mutex_ by Send.
  std::atomic<State> state_{State::Waiting};
  WebRtcBin::ElementPtr pipeline_;
  WebRtcBin::ElementPtr webrtcbin_;
  GstAppSrc* source_ = nullptr;  // the pipeline's
};

}  // namespace

// When Build fails, the partly built sender is destroyed here, and its destructor stops and
// releases what Build made.
std::unique_ptr<WebRtcSender> WebRtcSender::Create(Events events, std::string& error) {
  auto sender = std::make_unique<GstWebRtcSender>(std::move(events));
  if (!sender->Build(error)) return nullptr;
  return sender;
}
