#pragma once

#include "TECIWebRTCClientSession.h"

// The component's session on GStreamer's webrtcbin.
HRESULT MakeGstWebRtcClientSession(TECIWebRTCClientSession_var& session);
