// Compiled into the programs that start GStreamer and run under LeakSanitizer's fast unwinder.
//
// GLib keeps the first block of its quark table for good once the table grows (readers take it
// without a lock), and starting GStreamer makes it grow. GLib is built without frame pointers, so
// the fast unwinder ends that block's stack at g_malloc, as it ends the stack of anything GLib
// allocates: these programs cannot tell it from a leak of theirs through GLib, and leave GLib's
// allocations unchecked. webrtc_tests unwinds whole stacks and keeps checking them.
#ifdef __SANITIZE_ADDRESS__
extern "C" const char* __lsan_default_suppressions() {
  return "leak:g_malloc\n";
}
#endif
