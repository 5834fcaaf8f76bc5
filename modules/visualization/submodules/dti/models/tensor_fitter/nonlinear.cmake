# Non-linear, constrained, robust and Barmpoutis estimators with their optimisers.
target_sources(feln_tensor PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/algorithms/FitterBaseCholesky.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/algorithms/optimization/LevenbergMarquardt.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/algorithms/optimization/NonNegativeLeastSquares.cpp
)
