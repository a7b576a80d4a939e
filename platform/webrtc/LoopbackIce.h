#pragma once

#include <gst/gst.h>

// Confines a webrtcbin's ICE agent to 127.0.0.1: the only local address it gathers on (libnice
// otherwise takes every interface), UDP only, no STUN, no TURN and no UPnP port mapping (which
// would multicast to the local network). Call before the element negotiates. False when the
// element's agent could not be confined; the element must not be used then.
bool ConfineIceToLoopback(GstElement* webrtcbin);

// Initializes GStreamer once per process; false when it cannot run (its reason on stderr).
bool EnsureGStreamer();
