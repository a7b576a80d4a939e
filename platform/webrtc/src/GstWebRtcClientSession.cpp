#include "GstWebRtcClientSession.h"

HRESULT MakeGstWebRtcClientSession(TECIWebRTCClientSession_var& session) {
  session = nullptr;
  return E_FAIL;
}
