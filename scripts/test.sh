#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   scripts/test.sh            the suite
#   scripts/test.sh asan       the suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   scripts/test.sh tsan       the suite under ThreadSanitizer, but for WebRTC's media path
#   scripts/test.sh ci         the suite, the ASan+UBSan suite, and the viewer's and node
#                              library's suites under ThreadSanitizer (what CI runs)
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-normal}
jobs=$(nproc)

# GStreamer's WebRTC elements run on GLib, which is not built for ThreadSanitizer: it cannot see
# GLib's locks and reports races that are none. Those tests run in the other builds.
tsan_excluded='WebRtc|TheTourGoesTheSameWayOverVideo'

run_suite() {  # name, sanitizer, [ctest options...]
  local dir="build/$1" sanitizer=$2
  shift 2
  echo "== $(basename "$dir"): configure and build"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKROSTREAM_SANITIZE="$sanitizer" >/dev/null
  cmake --build "$dir" -j "$jobs" ${targets:+--target $targets}
  echo "== $(basename "$dir"): test"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300 "$@"
}

scripts/install-deps.sh

# Clones in other folders (CI's) share the compiler cache: paths inside the tree are hashed
# relative to it.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan-suppressions.txt

# The viewer's and node library's suites, the threaded heart of the client, under TSan. Their
# tests mostly wait on sockets and timers, so twice as many run at once as there are cores.
ci_tsan() {
  targets="viewer_tests node_tests" jobs=$((jobs * 2)) \
    run_suite tsan thread -L '^(viewer_tests|node_tests)$'
}

case "$mode" in
  normal) run_suite normal "" ;;
  asan) run_suite asan address ;;
  tsan) run_suite tsan thread -E "$tsan_excluded" -LE '^webrtc_tests$' ;;
  ci) run_suite normal "" && run_suite asan address && ci_tsan ;;
  *) echo "usage: $0 [normal|asan|tsan|ci]" >&2; exit 2 ;;
esac
