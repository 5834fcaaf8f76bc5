#!/usr/bin/env bash
# Builds the file readers' fuzz targets with clang and libFuzzer (ASan + UBSan),
# writes their seed inputs, replays the regression inputs kept in the tests, then
# fuzzes every target for a while. Fails on any crash, sanitizer report,
# out-of-memory (2 GiB) or time-out (10 s for one input).
# Usage: scripts/fuzz.sh [--seconds N] [--seed N] [--workers N] [--parallel N] [--corpus DIR]
#                       [--out DIR] [--ignore-timeouts] [--no-build] [TARGET ...]
#   --seconds N   fuzzing time per target (default 30)
#   --seed N      libFuzzer's random seed (default 0: a new one each run); a fixed
#                 seed makes a short run from the written seeds try the same
#                 inputs each time, as far as its time lets it get
#   --workers N   libFuzzer fork workers per target (default 1)
#   --parallel N  targets fuzzed at the same time (default: the number of cores)
#   --corpus DIR  keep each target's corpus in DIR/<target> (default: a fresh one)
#   --out DIR     logs, seeds and crash inputs (default: build-asan/fuzz-run, emptied first)
#   --ignore-timeouts  with --workers: a time-out is written to the artifacts and the
#                 run goes on, and kept inputs get 60 s (for a shared machine whose
#                 load starves the workers; re-run each such input alone afterwards)
#   --no-build    run the targets as they are in the build folder (FELN_FUZZ_BUILD_DIR may
#                 name a copy holding fuzzers.txt, fuzz/<target> and, beside the targets,
#                 fuzz/feln_dicom_decoder): a long campaign runs from a copy, since
#                 rebuilding under a -fork run fails every new job
# The clang-14, libclang-rt-14-dev and libfuzzer-14-dev packages must be installed
# (scripts/setup.sh --test installs them).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/cmake_tools.sh"
# The instrumented build that scripts/sanitize.sh shares (build-asan).
build_dir="${FELN_FUZZ_BUILD_DIR:-$instrumented_build_dir}"
seconds=30
seed=0
workers=1
parallel="$(nproc)"
corpus_root=""
out=""
build=1
timeouts=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --workers) workers="$2"; shift 2 ;;
    --parallel) parallel="$2"; shift 2 ;;
    --corpus) corpus_root="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --no-build) build=0; shift ;;
    --ignore-timeouts) timeouts=1; shift ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

if [ "$build" = 1 ]; then
  configure_instrumented_build "$build_dir"
  cmake --build "$build_dir" --target feln_fuzzers --parallel "${FELN_JOBS:-$(nproc)}"
fi

if [ "${#targets[@]}" -eq 0 ]; then
  mapfile -t targets < "$build_dir/fuzzers.txt"
fi

if [ -z "$out" ]; then
  out="$build_dir/fuzz-run"
  rm -rf "$out"
fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"
# The targets' scratch folders (and anything the readers write) go under the
# run's own folder: a run that is killed or stops at a finding cannot clean up
# after itself, and leaves nothing elsewhere.
export TMPDIR="$out/tmp"
mkdir -p "$TMPDIR"
# Sanitizer reports end the run with a non-zero status; leaks are reported too.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
limits=(-rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10)

run_target() {
  local target="$1" binary="$build_dir/fuzz/$1" log="$out/$1.log"
  local seeds="$out/seeds/$1" corpus="${corpus_root:+$corpus_root/$1}"
  local regressions="$here/tests/fuzz-regressions/$1"
  corpus="${corpus:-$out/corpus/$1}"
  mkdir -p "$corpus" "$out/artifacts"
  if ! FELN_FUZZ_WRITE_SEEDS="$seeds" "$binary" >"$log" 2>&1; then
    echo "$target: FAILED writing its seeds (see $log)"; return 1
  fi
  if [ -d "$regressions" ] && ls "$regressions"/* >/dev/null 2>&1; then
    local replay=("${limits[@]}")
    # A starved worker may need more than 10 s for a kept input that takes 2.
    if [ "$timeouts" = 1 ]; then replay+=(-timeout=60); fi
    if ! "$binary" "${replay[@]}" "$regressions"/* >>"$log" 2>&1; then
      echo "$target: FAILED on a kept regression input (see $log)"; return 1
    fi
  fi
  local fork=()
  if [ "$workers" -gt 1 ]; then fork=(-fork="$workers" -ignore_crashes=0 -ignore_ooms=0 -ignore_timeouts="$timeouts"); fi
  if "$binary" "${limits[@]}" "${fork[@]}" -seed="$seed" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="$out/artifacts/$target-" "$corpus" "$seeds" >>"$log" 2>&1; then
    local runs first last
    # (grep finds nothing in some modes: no failure of the summary.)
    runs=$( { grep -E '^stat::number_of_executed_units:' "$log" || true; } | awk '{s += $2} END {print s + 0}')
    if [ "$runs" = 0 ]; then
      # Fork mode prints running totals as "#N: cov: ...".
      runs=$( { grep -oE '^#[0-9]+' "$log" || true; } | tail -1 | tr -d '#')
    fi
    first=$( { grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" || true; } | head -1)
    last=$( { grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" || true; } | tail -1)
    echo "$target: passed, ${runs:-0} executions, ${first:-no coverage line} at the start, ${last:-?} at the end, corpus $(ls "$corpus" | wc -l) inputs"
  else
    echo "$target: FAILED (see $log; inputs in $out/artifacts)"
    # The finding's own lines: the sanitizer's and libFuzzer's (not the "** ERROR:"
    # lines of niftilib refusing a header, nor the assertion lines of the DICOM
    # decoder program, feln_dicom_decoder, which are no finding).
    { grep -v -E '^\*\* ERROR: ' "$log" || true; } |
      grep -m5 -E '==[0-9]+==ERROR: |ERROR: libFuzzer|CHECK failed|SUMMARY: |runtime error' | sed 's/^/    /' || true
    return 1
  fi
}

echo "Fuzzing ${#targets[@]} target(s) for $seconds s each ($workers worker(s), $parallel at a time, seed $seed)"
status=0
pids=()
names=()
for target in "${targets[@]}"; do
  run_target "$target" > "$out/$target.summary" &
  pids+=($!)
  names+=("$target")
  if [ "${#pids[@]}" -ge "$parallel" ]; then
    wait "${pids[0]}" || status=1
    cat "$out/${names[0]}.summary"
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
  cat "$out/${names[$i]}.summary"
done
exit "$status"
