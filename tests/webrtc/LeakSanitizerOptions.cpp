// GLib and GStreamer are built without frame pointers: LeakSanitizer's fast unwinder stops at
// their first frame, so that the memory GLib keeps for good (its quark table, made while the
// loader initializes it) would look like any leak through g_malloc, ours included. Whole stacks
// let scripts/lsan-suppressions.txt name that memory alone.
#ifdef __SANITIZE_ADDRESS__
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
#endif
