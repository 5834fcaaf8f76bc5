# Tests of the non-linear, constrained, robust and Barmpoutis estimators and their optimisers.
feln_add_test(tensor_nonlinear_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/LevenbergMarquardtTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/NonNegativeLeastSquaresTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/CholeskyParametrisationTest.cpp
  LIBS feln_tensor
  LABELS tensor)
