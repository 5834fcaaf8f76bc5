# Tensor field, design matrix, linear estimators and fitter selection.
target_sources(feln_tensor PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/algorithms/FitterBase.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/algorithms/LSFitterBase.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/algorithms/LinearKernels.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/algorithms/LLSFitter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/algorithms/WLLSFitter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/algorithms/IWLLSFitter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TensorFitter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DiffusionSeries.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DirectionalColorMaps.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DTI.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/SliceRows.cpp
)
target_link_libraries(feln_tensor PUBLIC feln_acquisition_model feln_utilities)
