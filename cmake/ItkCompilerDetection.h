// Included before anything else in every unit that uses ITK when clang
// compiles it (the instrumented build of scripts/fuzz.sh and scripts/sanitize.sh). Debian's ITK 5.2 ships the compiler
// detection generated for GCC only, which stops at "Unsupported compiler" for
// clang: it is read here once, taking its GCC branch (as GCC 12, whose C++17
// features clang 14 has), and the compiler's own macros are put back. Its
// include guard makes ITK's own include of it a no-op.
#pragma once

#pragma push_macro("__clang__")
#pragma push_macro("__GNUC__")
#pragma push_macro("__GNUC_MINOR__")
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wbuiltin-macro-redefined"
#undef __clang__
#undef __GNUC__
#undef __GNUC_MINOR__
#define __GNUC__ 12
#define __GNUC_MINOR__ 2
#include <itk_compiler_detection.h>
#pragma clang diagnostic pop
#pragma pop_macro("__GNUC_MINOR__")
#pragma pop_macro("__GNUC__")
#pragma pop_macro("__clang__")
