# Tests of the non-linear, constrained, robust and Barmpoutis estimators and their optimisers.
feln_add_test(tensor_nonlinear_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/LevenbergMarquardtTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/NonNegativeLeastSquaresTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/CholeskyParametrisationTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/NonlinearTestFixtures.h
    ${CMAKE_CURRENT_SOURCE_DIR}/NonlinearEstimatorsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/RobustEstimatorsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/BarmpoutisFitterTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/EstimatorThreadingTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/NonlinearFitterSelectionTest.cpp
  LIBS feln_tensor
  LABELS tensor)
