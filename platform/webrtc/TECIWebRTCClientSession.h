#pragma once

#include <functional>

#include "KROBaseUnknown.h"
#include "KROPtr.h"
#include "KROResult.h"
#include "Vorn/NodeId.h"

namespace VOZ {
class Node;
}

// Receives one decoded picture: width × height pixels of 4 bytes (R, G, B, A), rows one after
// the other in the order the sender encoded them. The pixels are the component's again once the
// callback returns. `reserved` is always 0.
using WebRTCFrameCallback = void (*)(const unsigned char* pixels, int width, int height,
                                     int reserved, const void* context);

// A WebRTC client session of the WebRTC component: receives a view's video track from its
// rendering node. Signalling travels as remote calls on the view's node and a subscription to
// the rendering node's signalling topic.
class TECIWebRTCClientSession : public KROBaseUnknown {
 public:
  // Binds the session to the view's node and rendering node; from Start on, `callback` gets
  // every decoded picture with `context`, on a streaming thread of the component. `flags` must
  // be 0. The node must outlive the session's Stop.
  virtual HRESULT Initialize(const void* context, VOZ::Node* node, Vorn::NodeId nodeId,
                             WebRTCFrameCallback callback, int flags) = 0;
  // Negotiates the media session and returns once its transport is connected: negative, the
  // session stopped, when it could not be within the node's call timeout for the offer and ten
  // seconds for the transport. Once only.
  virtual HRESULT Start() = 0;
  // Asks the sender for a key frame, as a receiver does after a loss.
  virtual HRESULT RequestKeyFrame() = 0;
  // Ends the session: no callback runs once it returns (it waits for one running, so it must not
  // be called from the callback). Safe to call more than once.
  virtual HRESULT Stop() = 0;

 protected:
  ~TECIWebRTCClientSession() override = default;
};

using TECIWebRTCClientSession_var = KROPtr<TECIWebRTCClientSession>;

// Makes a new session, not yet initialized. Negative, with `session` empty, when the component
// cannot run here.
HRESULT GetVOVWebRTCFactory(TECIWebRTCClientSession_var& session);

// Tests put a maker of their own in the factory's place; an empty function restores the real
// factory. Returns the maker it replaced.
using WebRTCSessionMaker = std::function<HRESULT(TECIWebRTCClientSession_var& session)>;
WebRTCSessionMaker ReplaceVOVWebRTCFactory(WebRTCSessionMaker maker);
