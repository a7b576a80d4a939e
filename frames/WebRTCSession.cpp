#include <cstdio>
#include <memory>

#include "KRO3DStreamingViewer.h"
#include "KROSystem.h"
#include "TECIWebRTCClientSession.h"
#include "VOZ/Node.h"
#include "Vorn/ErrorRecord.h"
#include "frames/WebRTCFrameContext.h"
#include "viewer/LockedView.h"
#include "viewer/ViewParameters.h"
#include "viewer/ViewTable.h"

namespace {
constexpr int kNVidiaVendorID = 0x10DE;
}  // namespace

// Prepares the transport of session types 3 to 5 and reports the client's side connected.
// Self-sized raw pictures (type 5) need nothing local; H.264 (type 3) needs the view's decoder,
// which it keeps from an earlier H.264 connection; WebRTC (type 4) a new session receiving the
// video track. What is made stays on a later failure: disconnection undoes it.
// Runs on the connecting thread, the only one that touches the view's session and the contexts.
HRESULT KRO3DStreamingViewer::StartWebRTCSession(unsigned int viewIndex, ViewParameters& view) {
  // Disconnection, which precedes every connection, releases the session.
  if (view.webRTCSession) KROFatalError("AssertionFailed:1 == 0");
  if (FAILED(GetVOVWebRTCFactory(view.webRTCSession)) || !view.webRTCSession) {
    std::fputs("Cannot instantiate WebRTCSession interfaces\n", stdout);
    return E_FAIL;
  }
  // Kept until Clean: the session may call back with it for as long as it lives.
  _WebRTCCallbackContexts.push_back(std::make_unique<WebRTCFrameContext>(
      WebRTCFrameContext{this, static_cast<std::int32_t>(viewIndex)}));
  const WebRTCFrameContext* context = _WebRTCCallbackContexts.back().get();
  if (FAILED(view.webRTCSession->Initialize(context, view.clientNode, view.nodeId, &_FrameReadyCB,
                                            0)) ||
      FAILED(view.webRTCSession->Start())) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT KRO3DStreamingViewer::_CreateWebRTCSession(unsigned int viewIndex, Vis::SessionType type) {
  if (viewIndex >= _Views.size()) return E_UNEXPECTED;
  ViewParameters& view = _Views[viewIndex];
  {
    // The view is subscribed already: its frame handler may be reading these.
    LockedView locked(_Views, viewIndex);
    view.videoDecoderName = KROGetGraphicCardVendorID() == kNVidiaVendorID
                                ? "VOVVideoDecoderNVidia"
                                : "VOVVideoDecoderFFMPEG";
    if (type == Vis::kH264Session && !view.videoDecoder &&
        (FAILED(GetITECVideoDecoderFactory(view.videoDecoderName.ToStdString().c_str(),
                                           view.videoDecoder)) ||
         !view.videoDecoder)) {
      std::fputs("Cannot instantiate video decoder interfaces\n", stdout);
      return E_FAIL;
    }
  }
  if (type == Vis::kWebRTCSession && FAILED(StartWebRTCSession(viewIndex, view))) return E_FAIL;

  VOZ::Parameters status = view.clientNode->CreateParameters();
  status.WriteString("iceState", "connected");
  bool connected = false;
  bool refused = false;  // the service answered with an error
  const VOZ::Callbacks callbacks(
      [&connected](const VOZ::Parameters&) {
        connected = true;
        return S_OK;
      },
      [&connected, &refused](const VOZ::Parameters& error) {
        connected = false;
        refused = !Vorn::IsUnanswered(error);
        return E_FAIL;
      });
  const HRESULT called =
      view.clientNode->CallAndWait(view.nodeId, "pixSendWebRTCSessionStatus", 1, status, callbacks);
  // The node library fails a wait that an error answer ended too; only a call that got no
  // answer at all failed as a call.
  if (FAILED(called) && !refused) {
    std::fputs("Call to pixSendWebRTCSessionStatus failed\n", stdout);
    std::fflush(stdout);
    return E_FAIL;
  }
  if (!connected) {
    std::fputs("Error when sending connected message to server\n", stdout);
    return E_FAIL;
  }
  _SendReframe(viewIndex);
  return S_OK;
}
