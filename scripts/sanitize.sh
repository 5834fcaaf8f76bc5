#!/usr/bin/env bash
# Builds the libraries that need neither widgets nor a display (utilities, core,
# acquisitions, DICOM, tensor fitting, tracking set-up, generalized q-sampling,
# registration and register files, reformatting geometry, EPI correction's
# model) with AddressSanitizer and UBSan, and runs their tests (the ctest label "nodisplay").
# The build is the one clang build that scripts/fuzz.sh builds its targets in
# (scripts/cmake_tools.sh; clang-14 from scripts/setup.sh --test): each object
# is compiled once for both runs.
# Leak detection is on; tests/sanitizer/lsan.supp lets pass only leaks inside
# third-party libraries. Any report fails the run.
#
# With --gl-pairs it builds instead the window tests of registered pairs (a
# pair's three tabs closed in every order, a pair that lets go of its modules,
# the pairs' CR following the user between the tabs) with the same sanitizers
# and runs them under Xvfb (8 minutes on 5 cores from an empty build folder,
# about a quarter of an hour on 2: too slow for CI). Leak detection is off there: Mesa's llvmpipe and the X client libraries
# leak at exit, which says nothing about our code; every other report fails the run.
#
# With --thread it builds instead, with ThreadSanitizer in build-tsan, the
# programs of the load path (the progress window and its worker, the file
# controller, the acquisition set and the NIfTI and DICOM readers with their
# reading threads) and runs their load tests under Xvfb; any report fails the
# run. GQI is left out: its OpenMP runtime is not instrumented.
#
# Usage: scripts/sanitize.sh [--gl-pairs | --thread] [extra ctest arguments ...]
#   FELN_SANITIZE_BUILD_DIR  build folder (default: build-asan, shared with scripts/fuzz.sh;
#                            build-tsan with --thread)
#   FELN_JOBS                parallel compile jobs and test processes (default: the number of cores)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/cmake_tools.sh"
build_dir="${FELN_SANITIZE_BUILD_DIR:-$instrumented_build_dir}"
jobs="${FELN_JOBS:-$(nproc)}"

# Runs the ctest command line "$@" on the display, or under Xvfb when there is none.
run_on_a_display() {
  if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
  fi
  exec xvfb-run -a -s '-screen 0 1920x1080x24 -noreset' "$@"
}

gl_pairs=0
if [ "${1:-}" = "--gl-pairs" ]; then
  gl_pairs=1
  shift
fi

if [ "${1:-}" = "--thread" ]; then
  shift
  build_dir="${FELN_SANITIZE_BUILD_DIR:-$here/build-tsan}"
  if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "${launcher[@]}" \
      "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g -fsanitize=thread" \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g -fsanitize=thread" \
      -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DFELN_BUILD_TESTS=ON -DFELN_BUILD_BENCHMARKS=OFF >/dev/null
  fi
  cmake --build "$build_dir" --parallel "$jobs" \
    --target test_shell_widgets feln_filemanager_tests feln_nifti_loader_tests feln_dicom_tests
  # Qt is not built with the sanitizer: what its own code frees or signals
  # (its QMutex is a futex the sanitizer cannot see) would be reported as
  # races between Qt's threads (the AT-SPI bridge's D-Bus thread, QThread's
  # end, QTest's watchdog). Only the instrumented code's accesses are checked.
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1}"
  cd "$build_dir"
  tests='^(test_shell_widgets|ControllerFixture\.|ModelAcquisitionSet\.|NiftiFileLoaderDiffusionAcquisition\.|DicomSeries\.)'
  run_on_a_display ctest -R "$tests" --no-tests=error --output-on-failure --timeout 900 \
    --parallel "$(( jobs < 4 ? jobs : 4 ))" "$@"
fi

configure_instrumented_build "$build_dir"

export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

if [ "$gl_pairs" -eq 1 ]; then
  cmake --build "$build_dir" --parallel "$jobs" \
    --target registered_pair_gl_tests cr_pair_panel_gl_tests registered_pairs_cr_tests
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:detect_stack_use_after_return=1:check_initialization_order=1}"
  cd "$build_dir"
  # Every test of those three programs (their fixtures' names); each sets up
  # the main window, so a few at a time.
  tests='^(RegisteredPairGL|DiffusionPairGL|CoordinatedDisplayGL|PairCRPanelGL|DiffusionPairCRGL|CoordinatedCRSubModule|CoordinatedCRRegDiffHandler)\.'
  run_on_a_display ctest -R "$tests" --no-tests=error --output-on-failure --timeout 1800 \
    --parallel "$(( jobs < 4 ? jobs : 4 ))" "$@"
fi

cmake --build "$build_dir" --target feln_nodisplay_tests --parallel "$jobs"

# allocator_may_return_null: a malloc that cannot be served returns null as it
# does without the sanitizer (the too-large requests of the out-of-memory tests
# must reach the code that refuses them, not end the process).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:allocator_may_return_null=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/tests/sanitizer/lsan.supp:print_suppressions=0}"
cd "$build_dir"
# Instrumented code runs a few times slower: more time per test than the plain run.
ctest -L nodisplay --output-on-failure --timeout 900 --parallel "$jobs" "$@"
