/*
 * Receives a view's H.264 video track over WebRTC and hands each decoded RGBA picture to the
 * caller's callback. The pipeline runs webrtcbin into rtph264depay, h264parse, avdec_h264,
 * videoconvert, an RGBA capsfilter and an appsink. Start makes a random peer id, subscribes to the
 * node's candidate topic, sets the pipeline playing, sends the offer and applies the answer. It
 * then waits for the connection and asks for key frames until a picture shows. One state machine
 * under mutex_ runs New, Ready, Offering, Connecting, Connected, then Failed or Stopped;
 * stateChanged_ wakes Start's waits on every change.
 */
#include "GstWebRtcClientSession.h"

#include <gst/video/video.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <utility>

#include "LoopbackIce.h"
#include "VOZ/Node.h"
#include "WebRtcBin.h"
#include "WebRtcSignalling.h"

namespace {

// The jitter buffer's hold on a loopback path, where packets barely reorder.
constexpr guint kJitterLatencyMs = 5;
// Pictures the sink keeps for a slow callback before it drops the oldest.
constexpr guint kQueuedPictures = 2;
// The literal repeats the signalling constants; the static_assert below stops the build if either
// of them changes without it.
constexpr char kTrackCaps[] =
    "application/x-rtp,media=video,encoding-name=H264,payload=96,clock-rate=90000";
static_assert(WebRtcSignalling::kH264PayloadType == 96 &&
              WebRtcSignalling::kVideoClockRate == 90000);

// 128 random bits as hex: unguessable among the peers of one rendering node.
bool NewPeerId(std::string& peerId) {
  // Draws 16 bytes from OpenSSL and writes each as two hex digits, high nibble first: byte 0xa7
  // gives "a7", so an id is 32 characters. False, with peerId untouched, when RAND_bytes does not
  // return 1.
  std::array<unsigned char, 16> bits{};
  if (RAND_bytes(bits.data(), static_cast<int>(bits.size())) != 1) return false;
  static constexpr char kHex[] = "0123456789abcdef";
  peerId.clear();
  for (const unsigned char bit : bits) {
    peerId += kHex[bit >> 4];
    peerId += kHex[bit & 15];
  }
  return true;
}

// For calls whose answer does not matter: both callbacks accept whatever comes back and report
// S_OK.
VOZ::Callbacks IgnoreAnswer() {
  return VOZ::Callbacks([](const VOZ::Parameters&) { return S_OK; },
                        [](const VOZ::Parameters&) { return S_OK; });
}

// Elements whose class lacks the property are left as they are. gst_util_set_object_arg parses the
// text into the property's own type, so "true" becomes a boolean.
void SetIfPresent(GstElement* element, const char* property, const char* value) {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), property)) {
    gst_util_set_object_arg(G_OBJECT(element), property, value);
  }
}

// Takes over a reference the caller owns; the last holder drops it with gst_object_unref.
std::shared_ptr<GstElement> Share(GstElement* element) {
  return std::shared_ptr<GstElement>(element, [](GstElement* owned) { gst_object_unref(owned); });
}

}  // namespace

KRO_IMPLEMENT_CLASS(GstWebRtcClientSession, KROBaseUnknown)

GstWebRtcClientSession::~GstWebRtcClientSession() {
  // Stop first, so the pipeline is in NULL and no callback is running. Then the signal handlers
  // and bus handler that carry this as their data are removed before the members are destroyed.
  Stop();
  if (webrtcbin_) g_signal_handlers_disconnect_by_data(webrtcbin_.get(), this);
  if (pipeline_) {
    GstBus* const bus = gst_element_get_bus(pipeline_.get());
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
  }
}

HRESULT GstWebRtcClientSession::Initialize(const void* context, VOZ::Node* node,
                                           Vorn::NodeId nodeId, WebRTCFrameCallback callback,
                                           int flags) {
  // Only a New session can be initialized. When the pipeline cannot be built, the state stays New.
  if (!node || !callback || flags != 0 || nodeId.IsEmpty()) return E_INVALIDARG;
  {
    const std::lock_guard lock(mutex_);
    if (state_ != State::New) return E_INVALID_STATE;
  }
  context_ = context;
  node_ = node;
  nodeId_ = std::move(nodeId);
  callback_ = callback;
  const HRESULT built = BuildPipeline();
  if (FAILED(built)) return built;
  const std::lock_guard lock(mutex_);
  ChangeState(State::Ready);
  return S_OK;
}

HRESULT GstWebRtcClientSession::BuildPipeline() {
  std::string error;
  GstElement* const webrtcbin = WebRtcBin::Make(error);
  if (!webrtcbin) return E_FAIL;
  webrtcbin_ = Share(webrtcbin);
  pipeline_ = Share(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));

  // A factory that is missing gives null. Every element that was made still goes into the bin
  // before the failure return, so the pipeline takes ownership of them.
  GstElement* const chain[] = {
      gst_element_factory_make("rtph264depay", nullptr),
      gst_element_factory_make("h264parse", nullptr),
      gst_element_factory_make("avdec_h264", nullptr),
      gst_element_factory_make("videoconvert", nullptr),
      gst_element_factory_make("capsfilter", nullptr),
      gst_element_factory_make("appsink", nullptr),
  };
  bool complete = true;
  for (GstElement* element : chain) {
    if (element) {
      gst_bin_add(GST_BIN(pipeline_.get()), element);
    } else {
      complete = false;
    }
  }
  gst_bin_add(GST_BIN(pipeline_.get()), webrtcbin);
  if (!complete) return E_FAIL;
  // Links each element to the next in chain order. webrtcbin is not linked here: its source pad
  // appears later and OnPadAdded links it.
  for (size_t i = 1; i < std::size(chain); ++i) {
    if (!gst_element_link(chain[i - 1], chain[i])) return E_FAIL;
  }
  // depayloader_ is a plain pointer; the pipeline holds the element. It stays null until this
  // point, which RequestKeyFrame checks.
  const auto [depayloader, parser, decoder, converter, rgba, sink] = chain;
  depayloader_ = depayloader;
  // A lost packet asks the sender for a key frame, and the decoder sees no broken pictures.
  SetIfPresent(depayloader, "request-keyframe", "true");
  SetIfPresent(depayloader, "wait-for-keyframe", "true");
  // Frame threads would hold each picture back by one frame per thread.
  SetIfPresent(decoder, "thread-type", "slice");
  // Forcing RGBA out of videoconvert is what lets OnSample count 4 bytes per pixel.
  GstCaps* const rgbaCaps = gst_caps_from_string("video/x-raw,format=RGBA");
  g_object_set(rgba, "caps", rgbaCaps, nullptr);
  gst_caps_unref(rgbaCaps);
  // Pictures go out as they come; a slow callback loses the oldest rather than queueing them.
  g_object_set(sink, "sync", FALSE, "max-buffers", kQueuedPictures, "drop", TRUE,
               "enable-last-sample", FALSE, nullptr);
  // The sink calls back with this and no destroy notify, so the session must outlive the
  // streaming. Stop's switch to NULL ends it.
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &OnSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);

  g_object_set(webrtcbin, "latency", kJitterLatencyMs, nullptr);
  GstCaps* const trackCaps = gst_caps_from_string(kTrackCaps);
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  // webrtcbin returns the new transceiver as a reference of the caller's and keeps its own. So the
  // one returned is dropped at once, and null means the track could not be added.
  g_signal_emit_by_name(webrtcbin, "add-transceiver",
                        GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, trackCaps, &transceiver);
  gst_caps_unref(trackCaps);
  if (!transceiver) return E_FAIL;
  gst_object_unref(transceiver);
  g_signal_connect(webrtcbin, "pad-added", G_CALLBACK(&OnPadAdded), this);
  g_signal_connect(webrtcbin, "on-ice-candidate", G_CALLBACK(&OnIceCandidate), this);
  g_signal_connect(webrtcbin, "notify::connection-state", G_CALLBACK(&OnConnectionState),
                   this);
  GstBus* const bus = gst_element_get_bus(pipeline_.get());
  // A sync handler runs on the thread that posts the message. Because it drops every one, nothing
  // piles up on the unread bus.
  gst_bus_set_sync_handler(bus, &OnBusMessage, this, nullptr);
  gst_object_unref(bus);
  return S_OK;
}

// The peer id is made under the lock so a concurrent Stop sees a complete one. Negotiate runs
// without the lock because it waits on the node.
HRESULT GstWebRtcClientSession::Start() {
  {
    const std::lock_guard lock(mutex_);
    if (state_ != State::Ready) return E_INVALID_STATE;
    if (!NewPeerId(peerId_)) return E_FAIL;
    ChangeState(State::Offering);
  }
  const HRESULT negotiated = Negotiate();
  if (SUCCEEDED(negotiated)) {
    std::unique_lock lock(mutex_);
    // Waits up to kConnectTimeout for the state to leave Connecting: Connected, Failed or Stopped.
    // If the timeout passes, the state is still Connecting and the session is stopped below.
    stateChanged_.wait_for(lock, kConnectTimeout, [this] { return state_ != State::Connecting; });
    if (state_ == State::Connected) {
      // Returns S_OK even if no picture shows before that wait's deadline.
      AwaitFirstPicture(lock);
      return S_OK;
    }
  }
  Stop();
  return FAILED(negotiated) ? negotiated : E_FAIL;
}

HRESULT GstWebRtcClientSession::Negotiate() {
  // The node's candidates for this peer go to webrtcbin as they come: it holds those that come
  // before the answer. The handler keeps its own reference, since it may run once after Stop.
  const std::shared_ptr<GstElement> webrtcbin = webrtcbin_;
  const std::string peerId = peerId_;
  int64_t subscriptionId = 0;
  HRESULT result = node_->Subscribe(
      nodeId_, WebRtcSignalling::kCandidateTopic,
      [webrtcbin, peerId](const VOZ::Parameters& record) {
        std::string from;
        int32_t mLineIndex = 0;
        std::string candidate;
        if (FAILED(record.ReadString(WebRtcSignalling::kPeerIdKey, from)) || from != peerId ||
            FAILED(record.ReadInt32(WebRtcSignalling::kMLineIndexKey, mLineIndex)) ||
            FAILED(record.ReadString(WebRtcSignalling::kCandidateKey, candidate)) ||
            mLineIndex < 0) {
          return;
        }
        g_signal_emit_by_name(webrtcbin.get(), "add-ice-candidate",
                              static_cast<guint>(mLineIndex), candidate.c_str());
      },
      subscriptionId);
  if (FAILED(result)) return result;
  {
    const std::lock_guard lock(mutex_);
    // A Stop during Subscribe found subscribed_ false and did not unsubscribe, so this
    // subscription is undone here.
    if (state_ == State::Stopped) {
      node_->Unsubscribe(subscriptionId);
      return E_ABORT;
    }
    subscriptionId_ = subscriptionId;
    subscribed_ = true;
  }

  std::string error;
  WebRtcBin::DescriptionPtr offer;
  // Each webrtcbin step holds stepMutex_, so Stop's switch to NULL waits for a step in progress,
  // and no step begins once Stopped is set.
  if (!StepUnlessStopped([&] {
        if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) ==
            GST_STATE_CHANGE_FAILURE) {
          return false;
        }
        offer = WebRtcBin::Create(webrtcbin_.get(), "create-offer", error);
        return offer && WebRtcBin::Set(webrtcbin_.get(), "set-local-description", *offer, error);
      })) {
    return E_FAIL;
  }
  VOZ::Parameters call = node_->CreateParameters();
  call.WriteString(WebRtcSignalling::kPeerIdKey, peerId);
  call.WriteString(WebRtcSignalling::kSdpKey, WebRtcBin::Text(*offer));
  std::string answerText;
  // Blocks until the node answers or its call timeout passes. The answer's "sdp" lands in
  // answerText.
  result = node_->CallAndWait(nodeId_, WebRtcSignalling::kOfferFunction, 1, call,
                              VOZ::Callbacks([&answerText](const VOZ::Parameters& answer) {
                                return answer.ReadString(WebRtcSignalling::kSdpKey, answerText);
                              }));
  if (FAILED(result)) return result;
  const WebRtcBin::DescriptionPtr answer =
      WebRtcBin::Parse(GST_WEBRTC_SDP_TYPE_ANSWER, answerText);
  // An answer text that does not parse fails the negotiation the same way as one webrtcbin
  // refuses.
  if (!answer || !StepUnlessStopped([&] {
        return WebRtcBin::Set(webrtcbin_.get(), "set-remote-description", *answer, error);
      })) {
    return E_FAIL;
  }
  const std::lock_guard lock(mutex_);
  // Only from Offering: a Stop, a bus error, or a connection already reported Connected must not
  // be overwritten. The move to Connecting sends the candidates held so far.
  if (state_ == State::Offering) ChangeState(State::Connecting);
  return S_OK;
}

bool GstWebRtcClientSession::StepUnlessStopped(const std::function<bool()>& step) {
  const std::lock_guard stepping(stepMutex_);
  {
    const std::lock_guard lock(mutex_);
    if (state_ == State::Stopped) return false;
  }
  return step();
}

HRESULT GstWebRtcClientSession::RequestKeyFrame() {
  if (!depayloader_) return E_INVALID_STATE;
  // Pushed upstream from the depayloader, the request reaches webrtcbin's RTP session, which
  // sends it to the sender as RTCP PLI.
  GstPad* const pad = gst_element_get_static_pad(depayloader_, "sink");
  // Returns whether the event was taken upstream; it says nothing of whether the sender answers.
  const bool sent = gst_pad_push_event(
      pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, FALSE, 0));
  gst_object_unref(pad);
  return sent ? S_OK : E_FAIL;
}

HRESULT GstWebRtcClientSession::Stop() {
  State previous;
  bool subscribed;
  {
    const std::lock_guard lock(mutex_);
    // A second Stop returns at once. Setting Stopped under mutex_ also waits for a picture
    // callback in progress, since OnSample calls it under the same lock.
    if (state_ == State::Stopped) return S_OK;
    previous = state_;
    subscribed = std::exchange(subscribed_, false);
    ChangeState(State::Stopped);
  }
  // The unsubscribe and the close call run outside the lock. The close goes only if Start got as
  // far as Offering, since the node learns the peer only from the offer.
  if (subscribed) node_->Unsubscribe(subscriptionId_);
  if (previous != State::New && previous != State::Ready) {
    VOZ::Parameters call = node_->CreateParameters();
    call.WriteString(WebRtcSignalling::kPeerIdKey, peerId_);
    node_->Call(nodeId_, WebRtcSignalling::kCloseFunction, 1, call, IgnoreAnswer(), false);
  }
  const std::lock_guard stepping(stepMutex_);
  if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  return S_OK;
}

// Callers hold mutex_. Held candidates go out only on Connecting or Connected; every other state
// drops them. The notify wakes Start and AwaitFirstPicture.
void GstWebRtcClientSession::ChangeState(State next) {
  state_ = next;
  // The answer is in: the node knows this peer now.
  if (next == State::Connecting || next == State::Connected) {
    for (const Candidate& candidate : heldCandidates_) SendCandidate(candidate);
  }
  heldCandidates_.clear();
  stateChanged_.notify_all();
}

// What the node sends while both sides connect may be lost as this side finishes its handshake,
// and a still scene sends nothing more: the node is asked for key frames until one shows, for a
// while.
void GstWebRtcClientSession::AwaitFirstPicture(std::unique_lock<std::mutex>& lock) {
  // Each round asks for a key frame and waits kKeyFrameRetry. The loop ends when a picture shows,
  // the state leaves Connected, or kFirstPictureWait passes.
  const auto deadline = std::chrono::steady_clock::now() + kFirstPictureWait;
  while (!pictured_ && state_ == State::Connected && std::chrono::steady_clock::now() < deadline) {
    VOZ::Parameters call = node_->CreateParameters();
    call.WriteString(WebRtcSignalling::kPeerIdKey, peerId_);
    node_->Call(nodeId_, WebRtcSignalling::kKeyFrameFunction, 1, call, IgnoreAnswer(), false);
    stateChanged_.wait_for(lock, kKeyFrameRetry,
                           [this] { return pictured_ || state_ != State::Connected; });
  }
}

void GstWebRtcClientSession::SendCandidate(const Candidate& candidate) {
  VOZ::Parameters call = node_->CreateParameters();
  call.WriteString(WebRtcSignalling::kPeerIdKey, peerId_);
  call.WriteInt32(WebRtcSignalling::kMLineIndexKey, candidate.first);
  call.WriteString(WebRtcSignalling::kCandidateKey, candidate.second);
  node_->Call(nodeId_, WebRtcSignalling::kCandidateFunction, 1, call, IgnoreAnswer(), false);
}

void GstWebRtcClientSession::OnPadAdded(GstElement*, GstPad* pad, gpointer self) {
  // Only the first source pad is linked to the depayloader; later ones find its sink already
  // linked and stay unlinked.
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  auto* const session = static_cast<GstWebRtcClientSession*>(self);
  GstPad* const sink = gst_element_get_static_pad(session->depayloader_, "sink");
  if (!gst_pad_is_linked(sink)) gst_pad_link(pad, sink);
  gst_object_unref(sink);
}

void GstWebRtcClientSession::OnIceCandidate(GstElement*, guint mLineIndex, gchar* candidate,
                                            gpointer self) {
  auto* const session = static_cast<GstWebRtcClientSession*>(self);
  const std::lock_guard lock(session->mutex_);
  // Before the answer, the node does not know this peer yet, so candidates are held. Once
  // Connecting or Connected they go out at once; in any other state they are dropped.
  Candidate gathered{static_cast<int>(mLineIndex), candidate};
  switch (session->state_) {
    case State::Offering:
      session->heldCandidates_.push_back(std::move(gathered));
      break;
    case State::Connecting:
    case State::Connected:
      session->SendCandidate(gathered);
      break;
    default:
      break;
  }
}

void GstWebRtcClientSession::OnConnectionState(GstElement* webrtcbin, GParamSpec*,
                                                  gpointer self) {
  auto* const session = static_cast<GstWebRtcClientSession*>(self);
  // Read before taking the lock. A Connected report may come while still Offering, and Negotiate
  // then leaves it in place.
  const GstWebRTCPeerConnectionState connection = WebRtcBin::ConnectionState(webrtcbin);
  const std::lock_guard lock(session->mutex_);
  const State state = session->state_;
  if (state != State::Offering && state != State::Connecting && state != State::Connected) return;
  if (connection == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED) {
    if (state != State::Connected) session->ChangeState(State::Connected);
  } else if (connection == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED ||
             connection == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED) {
    // Failed wakes Start's connection wait, since the state is no longer Connecting, and ends
    // AwaitFirstPicture's loop.
    session->ChangeState(State::Failed);
  }
}

GstBusSyncReply GstWebRtcClientSession::OnBusMessage(GstBus*, GstMessage* message, gpointer self) {
  // Nobody pops the bus: every message ends here. An error while negotiating ends the wait.
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    auto* const session = static_cast<GstWebRtcClientSession*>(self);
    const std::lock_guard lock(session->mutex_);
    if (session->state_ == State::Offering || session->state_ == State::Connecting) {
      session->ChangeState(State::Failed);
    }
  }
  gst_message_unref(message);
  return GST_BUS_DROP;
}

GstFlowReturn GstWebRtcClientSession::OnSample(GstAppSink* appsink, gpointer self) {
  auto* const session = static_cast<GstWebRtcClientSession*>(self);
  GstSample* const sample = gst_app_sink_pull_sample(appsink);
  // A null sample means the sink is flushing or at end of stream.
  if (!sample) return GST_FLOW_FLUSHING;
  GstVideoInfo info;
  GstVideoFrame frame;
  if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) ||
      !gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
    gst_sample_unref(sample);
    // A picture that cannot be mapped is skipped and the stream goes on.
    return GST_FLOW_OK;
  }
  const int width = GST_VIDEO_FRAME_WIDTH(&frame);
  const int height = GST_VIDEO_FRAME_HEIGHT(&frame);
  const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
  const auto* pixels = static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  // Rows padded beyond width × 4 bytes are copied tight into packed_. For example, width 1918
  // gives rowBytes 7672; with a stride of 7680, each row drops its last 8 bytes. packed_ is reused
  // from one picture to the next.
  if (static_cast<size_t>(stride) != rowBytes) {
    session->packed_.resize(rowBytes * static_cast<size_t>(height));
    for (int row = 0; row < height; ++row) {
      std::memcpy(session->packed_.data() + rowBytes * static_cast<size_t>(row),
                  pixels + static_cast<ptrdiff_t>(stride) * row, rowBytes);
    }
    pixels = session->packed_.data();
  }
  {
    const std::lock_guard lock(session->mutex_);
    // The callback runs under mutex_, so once Stop has set Stopped no callback starts. The first
    // picture sets pictured_ and wakes AwaitFirstPicture.
    if (session->state_ == State::Connecting || session->state_ == State::Connected) {
      session->callback_(pixels, width, height, 0, session->context_);
      if (!std::exchange(session->pictured_, true)) session->stateChanged_.notify_all();
    }
  }
  gst_video_frame_unmap(&frame);
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

HRESULT MakeGstWebRtcClientSession(TECIWebRTCClientSession_var& session) {
  session = nullptr;
  if (!EnsureGStreamer()) return E_FAIL;
  // Adopt takes over the reference that new creates.
  session = TECIWebRTCClientSession_var::Adopt(new GstWebRtcClientSession);
  return S_OK;
}
