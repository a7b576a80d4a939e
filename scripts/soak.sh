#!/usr/bin/env bash
# Soaks the real krostream-service: four views of one viewer (JPEG, raw, H.264, JPEG), cameras
# orbiting all the time, for MINUTES minutes; writes a report and fails when memory drifts, frames
# stop or a queue grows.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<EOF
usage: $0 MINUTES [--warmup SECONDS] [--tolerance PERCENT] [--flow-window SECONDS] [--model FILE]

Builds the service and the soak driver (build/normal, or \$KROSTREAM_BUILD_DIR), starts
krostream-service on 127.0.0.1 (a free port) and drives four views of one viewer against it, each
on its own session (types 1 JPEG, 2 raw, 3 H.264, 1 JPEG), its camera orbiting a degree every
20 ms. Every second it samples both processes' resident memory (VmRSS), the pictures each view
showed and the frames waiting in each view's queue, and prints a progress line every 10 s.

It writes build/soak/<UTC time>/: samples.csv, report.md (the summary) and chart.svg (memory of
both processes and each view's frame rate over time). After the warm-up (default: 20 % of the run,
at most 60 s) it checks that
  - each process's memory stays within ±5 % of its reference, the median of the first five
    samples after the warm-up;
  - no view goes a second (--flow-window) or more without a picture; on a machine loaded far
    beyond its cores a wider window tells a stall from the scheduler's doing;
  - no view's queue grows (mean of the last third at most one frame above the first third's);
and exits 1, saying which check failed, when one does.
EOF
}

if [[ $# -lt 1 ]]; then usage >&2; exit 2; fi
if [[ $1 == -h || $1 == --help ]]; then usage; exit 0; fi
minutes=$1
shift
[[ $minutes =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "MINUTES must be a number, not \"$minutes\"" >&2; exit 2; }
extra=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --warmup | --tolerance | --flow-window | --model) extra+=("$1" "${2:?$1 needs a value}"); shift 2 ;;
    *) echo "unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh

# As scripts/test.sh builds: shared compiler cache, paths hashed relative to the tree.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
build=${KROSTREAM_BUILD_DIR:-build/normal}
echo "== build ($build)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKROSTREAM_SANITIZE= >/dev/null
cmake --build "$build" -j "$(nproc)" --target soak_driver krostream-service

out=build/soak/$(date -u +%Y%m%dT%H%M%SZ)
mkdir -p "$out"
seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')
echo "== soak for $minutes min into $out"
status=0
"$build/bin/soak_driver" --out "$out" --seconds "$seconds" "${extra[@]}" | tee "$out/console.txt" ||
  status=$?
echo "report: $out/report.md, chart: $out/chart.svg"
exit "$status"
