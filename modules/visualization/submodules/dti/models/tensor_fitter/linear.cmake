# Tensor field, design matrix, linear estimators and fitter selection.
target_sources(feln_tensor PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/algorithms/FitterBase.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/algorithms/LSFitterBase.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/algorithms/LLSFitter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/algorithms/WLLSFitter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/algorithms/IWLLSFitter.cpp
)
