# Non-linear, constrained, robust and Barmpoutis estimators with their optimisers.
set(_feln_tensor_algorithms ${CMAKE_CURRENT_SOURCE_DIR}/algorithms)
target_sources(feln_tensor PRIVATE
  ${_feln_tensor_algorithms}/FitterBaseCholesky.cpp
  ${_feln_tensor_algorithms}/NLSFitter.h
  ${_feln_tensor_algorithms}/NLSFitter.cpp
  ${_feln_tensor_algorithms}/LevmarData.h
  ${_feln_tensor_algorithms}/CLLSFitter.h
  ${_feln_tensor_algorithms}/CLLSFitter.cpp
  ${_feln_tensor_algorithms}/CWLLSFitter.h
  ${_feln_tensor_algorithms}/CWLLSFitter.cpp
  ${_feln_tensor_algorithms}/CNLSFitter.h
  ${_feln_tensor_algorithms}/CNLSFitter.cpp
  ${_feln_tensor_algorithms}/RobustFitSupport.h
  ${_feln_tensor_algorithms}/RobustFitSupport.cpp
  ${_feln_tensor_algorithms}/RESTOREFitter.h
  ${_feln_tensor_algorithms}/RESTOREFitter.cpp
  ${_feln_tensor_algorithms}/CRESTOREFitter.h
  ${_feln_tensor_algorithms}/CRESTOREFitter.cpp
  ${_feln_tensor_algorithms}/BarmpoutisFitter.h
  ${_feln_tensor_algorithms}/BarmpoutisFitter.cpp
  ${_feln_tensor_algorithms}/optimization/LevenbergMarquardt.h
  ${_feln_tensor_algorithms}/optimization/LevenbergMarquardt.cpp
  ${_feln_tensor_algorithms}/optimization/NonNegativeLeastSquares.h
  ${_feln_tensor_algorithms}/optimization/NonNegativeLeastSquares.cpp
)
# The robust estimators read the noise level from the acquisition's background.
target_link_libraries(feln_tensor PUBLIC feln_acquisition_model)
unset(_feln_tensor_algorithms)
