#!/usr/bin/env bash
# The demo: installs what is missing, builds the service and the app (nothing else), then shows
# the engine model in a window where a display is, or takes the headless tour and says where
# its screenshots and report are. Options go to krostream-view (scripts/demo.sh --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build/normal -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
echo "== building krostream-service and krostream-view"
cmake --build build/normal -j "$(nproc)" --target krostream-service krostream-view
out="$PWD/build/demo"
if [ -n "${DISPLAY:-}" ]; then
  echo "== krostream-view in a window (Q quits; P saves screenshots into $out)"
else
  echo "== no display: krostream-view takes its headless tour"
fi
rm -f "$out/report.md"  # so that what is printed below is this run's
build/normal/bin/krostream-view --out "$out" "$@" && status=0 || status=$?
if [ -f "$out/report.md" ] && [ -z "${DISPLAY:-}" ]; then
  echo "screenshots: $out/*.png"
  echo "report:      $out/report.md (and report.json, latencies.svg)"
fi
exit "$status"
