# The CR phantoms' volumes (CRPhantoms.h declares them extern), one optimised
# static library for every test program and benchmark that includes the
# header. Included by tests/cr and bench/cr, whichever comes first defines it
# (the benchmarks can be built without the tests, and then at their own build
# type's level).
if(NOT TARGET feln_cr_phantom_volumes)
  add_library(feln_cr_phantom_volumes STATIC EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tests/cr/CRPhantomVolumes.cpp)
  target_include_directories(feln_cr_phantom_volumes PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(feln_cr_phantom_volumes PRIVATE feln_cr_geometry feln_cr_model)
  target_compile_options(feln_cr_phantom_volumes PRIVATE ${FELN_TEST_GENERATOR_OPTIMIZATION})
  feln_warnings(feln_cr_phantom_volumes)
endif()
