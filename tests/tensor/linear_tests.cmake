# Tests of the tensor field, design matrix and linear estimators.
feln_add_test(tensor_linear_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/DesignMatrixTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/LinearEstimatorsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/LinearKernelsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/TensorFitterTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/DTITest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/DirectionalColorMapsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/RealDiffusionDataTest.cpp
  LIBS feln_tensor
  LABELS tensor)
