# Tests of the non-linear, constrained, robust and Barmpoutis estimators and their
# optimisers, and of every estimator's field on series opened by the diffusion loader.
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
    ${CMAKE_CURRENT_SOURCE_DIR}/SeriesThroughTheFieldTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/FieldTeamTest.cpp
  LIBS feln_tensor feln_acquisitions Qt5::Core
  LABELS tensor)
# The field on series opened by the diffusion loader, against dipy and MRtrix.
target_compile_definitions(tensor_nonlinear_tests PRIVATE
  FELN_TENSOR_REFERENCE_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/tensor_reference.py")
# The series, signals and noise the tests make, compiled optimised.
feln_test_generators(tensor_nonlinear_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/NonlinearTestFixtures.cpp
  LIBS feln_tensor feln_acquisitions)
