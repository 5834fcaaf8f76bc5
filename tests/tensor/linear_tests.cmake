# Tests of the tensor field, design matrix and linear estimators.
feln_add_test(tensor_linear_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/DesignMatrixTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/LinearEstimatorsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/LinearKernelsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/TensorFitterTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/DTITest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/SliceRowsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/DirectionalColorMapsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/RealDiffusionDataTest.cpp
  LIBS feln_tensor
  LABELS tensor)

# The fit's parallel loop under an allocation failure in a worker thread; the
# executable replaces the global operator new, so it holds only these tests.
feln_add_test(tensor_parallel_failure_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ParallelFailureTest.cpp
  LIBS feln_tensor
  LABELS tensor)
