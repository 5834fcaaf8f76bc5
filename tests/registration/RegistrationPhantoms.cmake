# The registration phantoms' generators (RegistrationPhantoms.h declares
# them), one optimised static library for every test program and benchmark
# that includes the header. Included by tests/registration and
# bench/registration, whichever comes first defines it (the benchmarks can be
# built without the tests, and then at their own build type's level).
if(NOT TARGET feln_registration_phantoms)
  add_library(feln_registration_phantoms STATIC EXCLUDE_FROM_ALL
    ${PROJECT_SOURCE_DIR}/tests/registration/RegistrationPhantomSampling.cpp)
  target_compile_options(feln_registration_phantoms PRIVATE ${FELN_TEST_GENERATOR_OPTIMIZATION})
  feln_warnings(feln_registration_phantoms)
endif()
