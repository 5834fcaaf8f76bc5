# Benchmarks of the non-linear estimators.
feln_add_benchmark(tensor_nonlinear_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/NonlinearFitBench.cpp
  LIBS feln_tensor)
