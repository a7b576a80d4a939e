#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each in turn on its working
# corpus build/fuzz/corpus/<target>/, seeded from fuzz/corpus/<target>/. See --help.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
Usage: scripts/fuzz.sh [--seconds N | --runs N] [--jobs N] [--no-build] [target...]
                      [-- libFuzzer flags]

Builds the fuzz targets (build/fuzz, clang, ASan + UBSan + libFuzzer) and runs each one after the
other, or only the targets named, then prints every target's executions and executions per second.

  --seconds N   run each target for N seconds (default 180)
  --runs N      run each target for N executions instead, shared among its jobs
  --jobs N      run N processes of each target at once on its corpus (default 1): each takes
                the inputs the others find, as libFuzzer's -jobs does
  --no-build    run what build/fuzz holds, without installing packages or building
  -- FLAGS      pass the remaining flags to every target (e.g. -detect_leaks=0 -rss_limit_mb=4096)
  -h, --help    this text

Each target's line (executions, exec/s, time, result) is printed as soon as it finishes, so that
a log of a long run keeps what the finished targets did if the run is stopped. With jobs, the
line sums their executions and rates.

Inputs are at most 65536 bytes, h264_frame_fuzzer's 8192 (every access unit of an input is one
decoded and converted picture, so libFuzzer's growing length limit would slow it down over a long
run; 8192 bytes still hold tens of pictures, three times the largest seed). A -max_len in FLAGS
overrides both.

A target may use 2048 MB of memory at its peak, h264_frame_fuzzer 8192 MB: an H.264 view takes
pictures up to 8192 x 8192, and one such stream's reference pictures and converted copies can pass
2 GB. A single allocation over 2048 MB is a finding in every target. An -rss_limit_mb in FLAGS
overrides this.

Inputs that find something new go to build/fuzz/corpus/<target>/; crashes, leaks, timeouts and
out-of-memory inputs to build/fuzz/artifacts/<target>/, whose path the output names. Inputs that
took over 10 seconds go there too (slow-unit-*) and are named beside an "ok": not findings, but
worth replaying alone, since a loaded machine also makes them. Each target's whole output is in
build/fuzz/logs/<target>.log (<target>.<job>.log with --jobs). The exit status is non-zero when any
target found something. A target's process stopped with SIGINT (kill -INT) writes its totals, and
its line says "stopped"; the script goes on to the next target. Reproduce a finding with:
build/fuzz/bin/<target> <artifact file>

Until it has tried 1000 times, libFuzzer checks for leaks after every input that allocated more
than it freed, which slows the targets that keep state across inputs (the service's sessions, the
H.264 view) at first; leaks are checked at exit in any case.

Targets: service_request_fuzzer (the service's remote functions), jpeg_frame_fuzzer,
h264_frame_fuzzer (an H.264 view's packets), streaming_frame_fuzzer (frame records of every
session type), message_decoder_fuzzer (the node protocol's messages).
EOF
}

seconds=180
runs=""
jobs=1
build=1
targets=()
extra=()
while (($#)); do
  case "$1" in
    --seconds) seconds=${2:?--seconds takes a number}; runs=""; shift 2 ;;
    --runs) runs=${2:?--runs takes a number}; shift 2 ;;
    --jobs) jobs=${2:?--jobs takes a number}; shift 2 ;;
    --no-build) build=0; shift ;;
    -h | --help) usage; exit 0 ;;
    --) shift; extra=("$@"); break ;;
    -*) echo "fuzz.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

if ((build)); then
  scripts/install-deps.sh
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKROSTREAM_SANITIZE=fuzzer -DKROSTREAM_FUZZ=ON -DKROSTREAM_TESTS=OFF >/dev/null
  cmake --build build/fuzz -j "${KROSTREAM_BUILD_JOBS:-2}"
fi

if ((${#targets[@]} == 0)); then
  for binary in build/fuzz/bin/*_fuzzer; do targets+=("$(basename "$binary")"); done
fi

# The OpenGL stack keeps allocations for good; undefined behaviour is a finding, not a warning.
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_stack_use_after_return=1}

if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz.sh: --jobs takes a number from 1 (see --help)" >&2
  exit 2
fi
if [[ -n $runs ]]; then
  limit=(-runs=$(((runs + jobs - 1) / jobs)))
else
  limit=(-max_total_time="$seconds")
fi
# Longer inputs only repeat what shorter ones do, slower (see --help).
max_len_of() {
  case "$1" in
    h264_frame_fuzzer) echo 8192 ;;
    *) echo 65536 ;;
  esac
}
# The memory a target may hold at its peak (see --help).
rss_limit_of() {
  case "$1" in
    h264_frame_fuzzer) echo 8192 ;;
    *) echo 2048 ;;
  esac
}

mkdir -p build/fuzz/logs
format='%-24s %14s %9s %8ss  %s'
summary=()
found=0
# The sum of a statistic over a target's logs; nothing when no log has it (a run that was killed).
sum_of() {
  sed -n "s/^stat::$1: *//p" "${@:2}" | awk '{ sum += $1; n++ } END { if (n) print sum }'
}

# One process of the current target (the loop's variables).
fuzz() {
  "$binary" "$corpus" "${seeds[@]}" "${limit[@]}" -max_len="$(max_len_of "$name")" \
    -rss_limit_mb="$(rss_limit_of "$name")" -malloc_limit_mb=2048 -timeout=25 \
    -artifact_prefix="$artifacts" -print_final_stats=1 "${extra[@]}" 2>&1
}

for name in "${targets[@]}"; do
  binary=build/fuzz/bin/$name
  [[ -x $binary ]] || { echo "fuzz.sh: no target $binary" >&2; exit 2; }
  corpus=build/fuzz/corpus/$name
  artifacts=build/fuzz/artifacts/$name/
  logs=("build/fuzz/logs/$name.log")
  if ((jobs > 1)); then
    logs=()
    for ((job = 1; job <= jobs; ++job)); do logs+=("build/fuzz/logs/$name.$job.log"); done
  fi
  mkdir -p "$corpus" "$artifacts"
  seeds=()
  [[ -d fuzz/corpus/$name ]] && seeds=("fuzz/corpus/$name")
  each=""
  ((jobs > 1)) && each=" in each of $jobs jobs"
  echo "== $name: ${limit[0]#-}$each ($(date -u +%H:%M:%S) UTC), log ${logs[*]}"
  start=$(date +%s)
  status=0
  if ((jobs == 1)); then
    fuzz | tee "${logs[0]}" || status=$?
  else
    pids=()
    for log in "${logs[@]}"; do
      fuzz >"$log" &
      pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
  fi
  elapsed=$(($(date +%s) - start))
  executions=$(sum_of number_of_executed_units "${logs[@]}")
  rate=$(sum_of average_exec_per_sec "${logs[@]}")
  # libFuzzer also writes inputs that merely took long (slow-unit-*): worth a look, not a finding.
  written=$(sed -n 's/.*Test unit written to //p' "${logs[@]}")
  crash=$(grep -v '/slow-unit-' <<<"$written" | tail -1 || true)
  slow=$(grep '/slow-unit-' <<<"$written" | tail -1 || true)
  # 72 is libFuzzer's exit status when it is interrupted: it still writes its totals.
  if ((status != 0 && status != 72)) || [[ -n $crash ]]; then
    found=1
    result="FOUND ${crash:-(exit status $status, see ${logs[*]})}"
  else
    result=ok
    if ((status == 72)); then result="stopped (interrupted)"; fi
    result+=${slow:+ (slow input: $slow)}
  fi
  line=$(printf "$format" "$name" "${executions:-?}" "${rate:-?}" "$elapsed" "$result")
  summary+=("$line")
  # Now, not only in the summary: a run stopped later keeps this target's totals in its log.
  echo "== done ($(date -u +%H:%M:%S) UTC): $line"
done

echo
echo "== fuzz summary ($(date -u +%H:%M:%S) UTC)"
printf '%-24s %14s %9s %9s  %s\n' target executions exec/s time result
printf '%s\n' "${summary[@]}"
exit "$found"
