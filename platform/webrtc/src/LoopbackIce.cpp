/*
 * Restricts a webrtcbin's ICE gathering to UDP on the loopback address with no STUN, TURN or UPnP,
 * and starts GStreamer once per process.
 */
#include "LoopbackIce.h"

#include <cstdio>
#include <mutex>

namespace {
constexpr char kLoopback[] = "127.0.0.1";
}  // namespace

// Returns true only when the loopback address was accepted and the inner agent was found. Settings
// made before a failure stay applied.
bool ConfineIceToLoopback(GstElement* webrtcbin) {
  if (!webrtcbin) return false;
  g_object_set(webrtcbin, "stun-server", nullptr, "turn-server", nullptr, nullptr);
  GObject* ice = nullptr;
  g_object_get(webrtcbin, "ice-agent", &ice, nullptr);
  if (!ice) return false;
  gboolean added = FALSE;
  g_signal_emit_by_name(ice, "add-local-ip-address", kLoopback, &added);
  g_object_set(ice, "ice-tcp", FALSE, "ice-udp", TRUE, nullptr);
  // The libnice agent behind the element's: its UPnP discovery would reach beyond loopback.
  GObject* agent = nullptr;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
    g_object_get(ice, "agent", &agent, nullptr);
  }
  const bool confined = added && agent;
  if (agent) {
    g_object_set(agent, "upnp", FALSE, nullptr);
    g_object_unref(agent);
  }
  g_object_unref(ice);
  return confined;
}

// std::call_once runs gst_init_check once across all threads; every later call returns that first
// result, including a failure.
bool EnsureGStreamer() {
  static bool initialized = false;
  static std::once_flag once;
  std::call_once(once, [] {
    GError* error = nullptr;
    initialized = gst_init_check(nullptr, nullptr, &error);
    if (!initialized) {
      std::fprintf(stderr, "GStreamer cannot start: %s\n", error ? error->message : "unknown");
      g_clear_error(&error);
    }
  });
  return initialized;
}
