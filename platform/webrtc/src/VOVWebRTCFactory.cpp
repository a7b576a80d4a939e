#include <mutex>
#include <utility>

#include "GstWebRtcClientSession.h"
#include "TECIWebRTCClientSession.h"

namespace {
std::mutex s_MakerMutex;
WebRTCSessionMaker s_Maker;  // empty: the real factory
}  // namespace

HRESULT GetVOVWebRTCFactory(TECIWebRTCClientSession_var& session) {
  WebRTCSessionMaker maker;
  {
    const std::lock_guard lock(s_MakerMutex);
    maker = s_Maker;
  }
  // Called outside the lock: a maker may itself replace the factory or make sessions.
  return maker ? maker(session) : MakeGstWebRtcClientSession(session);
}

WebRTCSessionMaker ReplaceVOVWebRTCFactory(WebRTCSessionMaker maker) {
  const std::lock_guard lock(s_MakerMutex);
  return std::exchange(s_Maker, std::move(maker));
}
