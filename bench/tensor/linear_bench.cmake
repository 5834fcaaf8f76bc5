# Benchmarks of the linear estimators.
feln_add_benchmark(tensor_linear_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/LinearFitBench.cpp
  LIBS feln_tensor)
