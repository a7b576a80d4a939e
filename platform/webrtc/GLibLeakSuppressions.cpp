// Compiled into the programs that start GStreamer and run under LeakSanitizer's fast unwinder.
//
// GLib keeps the first block of its quark table for good once the table grows (readers take it
// without a lock), and starting GStreamer makes it grow. GLib is built without frame pointers, so
// the fast unwinder ends that block's stack at g_malloc, as it ends the stack of anything GLib
// allocates: these programs cannot tell it from a leak of theirs through GLib, and leave GLib's
// allocations unchecked. The same holds for OpenSSL, whose objects GStreamer's DTLS elements may
// still hold when the process ends (seen once in the WebRTC tour): the node library's own use of
// OpenSSL stays checked by the programs that do not start GStreamer (node_tests, viewer_tests).
// webrtc_tests unwinds whole stacks and keeps checking both.
#ifdef __SANITIZE_ADDRESS__
extern "C" const char* __lsan_default_suppressions() {
  return "leak:g_malloc\n"
         "leak:CRYPTO_zalloc\n"
         "leak:CRYPTO_strndup\n";
}
#endif
