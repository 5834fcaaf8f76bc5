# Sourced by the build scripts: fills the arrays `generator` (Ninja when it is
# installed) and `launcher` (ccache when it is installed) with the arguments
# cmake's configure step takes for them.
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
