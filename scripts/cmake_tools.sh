# Sourced by the build scripts: fills the arrays `generator` (Ninja when it is
# installed) and `launcher` (ccache when it is installed) with the arguments
# cmake's configure step takes for them.
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# The one instrumented build (clang, AddressSanitizer and UBSan, libFuzzer's
# coverage) that serves both the file readers' fuzz targets (scripts/fuzz.sh)
# and the sanitizer run of the tests that need no display (scripts/sanitize.sh):
# each object is compiled once for both. Line tables are all the reports need.
# -O1, as AddressSanitizer advises: against -O2 a fifth to a third less compile
# time for the Eigen-heavy units, for a tenth more time in the tests.
# Usage: configure_instrumented_build DIR (configures DIR unless it has a cache).
instrumented_build_dir="${FELN_INSTRUMENTED_BUILD_DIR:-$here/build-asan}"
configure_instrumented_build() {
  local dir="$1"
  if [ -f "$dir/CMakeCache.txt" ]; then return 0; fi
  cmake -S "$here" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "${launcher[@]}" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
    -DFELN_FUZZ=ON -DFELN_BUILD_TESTS=ON -DFELN_BUILD_BENCHMARKS=OFF >/dev/null
}
