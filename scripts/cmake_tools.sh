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
# Neither a higher -O level nor forced inlining of the hot libraries pays for
# itself here (measured on two cores, clang 14): UBSan's checks, added before
# the optimiser runs, keep Eigen's small functions (packet loads, the lazy
# products' steps) out of line at -O2 as at -O1 (the heaviest tensor test no
# faster, the next a sixth faster); forcing them inline (EIGEN_STRONG_INLINE as always_inline in
# the tensor library) takes the tensor tests from 212 to 124 s of CPU, with
# the same fields bit for bit, but its three units from 158 to 263 s of
# compile (309 s with -O2 besides). The registration tests' time is in the
# histogram rows' and merges' checked memory accesses, which -O2 leaves as
# they are (five EndToEnd registrations 89 s at -O1, 90 s at -O2).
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
