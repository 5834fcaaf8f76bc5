#!/usr/bin/env bash
# Installs the Debian packages FELN needs (only those missing), then configures and builds.
# Usage: scripts/setup.sh [--run | --test | --bench]
#   --run   start the application after the build
#   --test  run every test after the build (under Xvfb)
#   --bench also install the peers the benchmarks measure against, then build
#           the benchmarks too (the target feln_benchmarks)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${FELN_BUILD_DIR:-$here/build}"
mode="${1:-}"

build_packages=(
  build-essential cmake ninja-build ccache pkg-config lld
  qtbase5-dev libqt5opengl5-dev libqt5charts5-dev libqt5svg5-dev
  libinsighttoolkit5-dev libgdcm-dev libgdcm-tools zlib1g-dev
  libglew-dev libglm-dev libeigen3-dev cimg-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-open-sans fonts-dejavu-core libfreetype-dev
)
run_packages=(
  elastix xvfb xauth libgl1-mesa-dri mesa-utils libglu1-mesa
)
# dipy imports nibabel (only a recommendation of python3-dipy). The tensor tests
# compare with MRtrix (dwi2tensor, tensor2metric, mrconvert); MRtrix and
# dcm2niix read and write the files the intensity-level tests compare with;
# the EPI correction's gradient files are read back by MRtrix's mrinfo;
# mricron-data holds the real head (Colin27) the painting tests join strokes on.
test_packages=(
  python3-dipy python3-nibabel python3-pydicom python3-numpy python3-vtk9 mrtrix3 dcm2niix
  mricron-data
)
bench_packages=(
  mrtrix3 python3-dipy python3-nibabel
)
# The instrumented build of the fuzz run and the sanitizer run (scripts/fuzz.sh,
# scripts/sanitize.sh): clang with libFuzzer, OpenMP and the
# sanitizer runtimes.
fuzz_packages=(
  clang-14 libclang-rt-14-dev libfuzzer-14-dev libomp-14-dev
)

packages=("${build_packages[@]}" "${run_packages[@]}")
if [ "$mode" = "--test" ]; then
  packages+=("${test_packages[@]}" "${fuzz_packages[@]}")
fi
if [ "$mode" = "--bench" ]; then
  packages+=("${bench_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

source "$here/scripts/cmake_tools.sh"
# ccache's depend mode takes the headers a unit read from the compiler's own
# dependency file: a unit not in the cache is then compiled once, instead of
# being run through the preprocessor first to look it up (an empty cache, as
# on a fresh CI machine, missed every unit).
export CCACHE_DEPEND="${CCACHE_DEPEND:-true}"
# Paths below the checkout are hashed relative to it, and the instrumented
# build's line tables do not tie an object to its build folder: a second clone
# or work tree of the project reuses what the first compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"

# Each step's wall time and the CPU time of its processes (user + system) are
# printed after it, so that a slow run shows where its time went.
children_cpu() {
  # This shell's cutime and cstime (fields 16 and 17 of /proc/PID/stat, in
  # clock ticks): user and system time of the children it has waited for.
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%d", ($14 + $15) / hz }' "/proc/$$/stat"
}
step_start=$SECONDS
step_cpu=$(children_cpu)
step_done() {
  local cpu
  cpu=$(children_cpu)
  echo "== $1 took $((SECONDS - step_start)) s ($((cpu - step_cpu)) s of CPU)"
  step_start=$SECONDS
  step_cpu=$cpu
}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
fi
cmake --build "$build_dir" --parallel "$(nproc)"
if [ "$mode" = "--bench" ]; then
  cmake --build "$build_dir" --target feln_benchmarks --parallel "$(nproc)"
fi
step_done "The build"

case "$mode" in
  --run)
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
      exec "$build_dir/feln"
    else
      exec xvfb-run -a -s '-screen 0 1920x1080x24' "$build_dir/feln"
    fi
    ;;
  --test)
    # A short fuzz run of every file reader (FELN_FUZZ_SECONDS each, 30 by
    # default; 0 skips it): any crash, sanitizer report, out-of-memory or
    # time-out fails the run, after the tests below have run too. Its seed is
    # fixed (FELN_FUZZ_SEED, 1 by default; 0 takes a new one each run), so that
    # the run tries the same inputs each time; the long campaigns that look for
    # new faults run by hand (README).
    checks_failed=0
    failed_checks=()
    # What the fuzz and sanitizer runs print is kept, so that a failure of
    # theirs is told again after the tests' summary, where a reader of the
    # run's last lines finds it.
    checks_log="$build_dir/checks.log"
    : >"$checks_log"
    tell_failed_checks() {
      if [ "$checks_failed" -eq 0 ]; then return 0; fi
      echo "== Failed before the tests: ${failed_checks[*]}; their reports:"
      # (niftilib's "** ERROR:" lines are headers it refused, no finding.)
      grep -v -E '^ *\*\* ERROR: ' "$checks_log" |
        grep -E 'FAILED|SUMMARY: |ERROR: |CHECK failed|runtime error|\*\*\*(Failed|Timeout|Exception)|[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Child aborted|Exception)' | head -60 || true
    }
    if [ "${FELN_FUZZ_SECONDS:-30}" != 0 ]; then
      if ! bash "$here/scripts/fuzz.sh" --seconds "${FELN_FUZZ_SECONDS:-30}" --seed "${FELN_FUZZ_SEED:-1}" 2>&1 | tee "$checks_log"; then
        echo "The fuzz run above failed."
        failed_checks+=("the fuzz run")
        checks_failed=1
      fi
      step_done "The fuzz build and run"
    fi
    # The libraries that need no display, built with AddressSanitizer and UBSan,
    # and their tests (FELN_SANITIZE_RUN=0 skips it); a report fails the run.
    # The fuzz targets above were built in the same instrumented build
    # (build-asan): only what the tests need besides is compiled here.
    if [ "${FELN_SANITIZE_RUN:-1}" != 0 ]; then
      if ! bash "$here/scripts/sanitize.sh" 2>&1 | tee -a "$checks_log"; then
        echo "The sanitizer run above failed."
        failed_checks+=("the sanitizer run")
        checks_failed=1
      fi
      step_done "The sanitizer build and run"
    fi
    cd "$build_dir"
    run_tests() {
      # Every test gets at most 300 s, so a hang fails instead of eating CI's time
      # (the fixtures of FELN_LONG_TEST_FIXTURES in tests/CMakeLists.txt 900 s).
      # -noreset: an X server that resets when its last client leaves drops a
      # client that connects during the reset, as happens between two tests.
      xvfb-run -a -s '-screen 0 1920x1080x24 -noreset' ctest --output-on-failure --timeout 300 --parallel "$(nproc)" "$@"
    }
    if run_tests; then step_done "The tests"; tell_failed_checks; exit "$checks_failed"; fi
    step_done "The tests"
    # A failed test is not run again, with one exception: a test process that
    # could not reach the X server at all ("could not connect to display")
    # tested nothing. When every failure is of that kind, those tests run once
    # more; any other failure (a wrong picture included) fails the run here.
    mapfile -t lost < <(awk '
      /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); passed = 0; lost = 0 }
      /could not connect to display/ { lost = 1 }
      /^Test Passed\./ { passed = 1 }
      /^"[^"]*" end time:/ { if (!passed && lost) print name }
    ' Testing/Temporary/LastTest.log)
    failed=$(grep -c . Testing/Temporary/LastTestsFailed.log || true)
    if [ "${#lost[@]}" -eq 0 ] || [ "${#lost[@]}" -ne "$failed" ]; then tell_failed_checks; exit 1; fi
    pattern=""
    for name in "${lost[@]}"; do
      pattern+="${pattern:+|}$(printf '%s' "$name" | sed 's/[][\\.*^$+?(){}|/]/\\&/g')"
    done
    echo "Running once more the ${#lost[@]} test(s) that could not connect to the X display: ${lost[*]}"
    run_tests -R "^(${pattern})\$"
    tell_failed_checks
    exit "$checks_failed"
    ;;
esac
