# Finds every third-party package once, for the whole tree.
set(CMAKE_AUTOMOC OFF)

find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets OpenGL Charts Test)
find_package(OpenGL REQUIRED)
find_package(GLEW REQUIRED)
find_package(glm REQUIRED)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_package(OpenMP REQUIRED)
find_package(Threads REQUIRED)

# ITK: only the modules the LPS reorientation needs; keep ITK out of headers.
find_package(ITK 5.2 REQUIRED COMPONENTS ITKCommon ITKImageGrid ITKImageFilterBase)
# ITK_USE_FILE would add include paths to every target; targets that use ITK
# call feln_use_itk(target) instead.
# Debian's ITK refuses clang in its generated compiler detection: under clang
# every ITK unit reads it through ItkCompilerDetection.h first.
# ITK's headers bring their own copy of Eigen (3.3.9, in namespace Eigen, as
# "itkeigen/Eigen/..."), while the project's code uses the system's Eigen 3.4:
# a unit that reads both mixes two versions of the same templates, and the
# linker then keeps one version's copy of a function for callers of the other
# (a crash in the EPI model's tests once the link order changed). ITK's headers
# read the system's Eigen instead (ITK_USE_SYSTEM_EIGEN, which ITK's itk_eigen.h
# tests), so every unit of the program sees one Eigen.
function(feln_use_itk target)
  target_include_directories(${target} SYSTEM PRIVATE ${ITK_INCLUDE_DIRS})
  target_link_libraries(${target} PRIVATE ${ITK_LIBRARIES} Eigen3::Eigen)
  target_compile_definitions(${target} PRIVATE ITK_USE_SYSTEM_EIGEN)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -include ${PROJECT_SOURCE_DIR}/cmake/ItkCompilerDetection.h)
  endif()
endfunction()

set(GDCM_SKIP_USE_VTK ON)
find_package(GDCM 3.0 REQUIRED)
# The DICOM structure check inflates deflated data sets itself.
find_package(ZLIB REQUIRED)
function(feln_use_gdcm target)
  target_include_directories(${target} SYSTEM PRIVATE ${GDCM_INCLUDE_DIRS})
  target_link_libraries(${target} PRIVATE gdcmMSFF gdcmDSED gdcmCommon gdcmDICT gdcmIOD)
endfunction()

# CImg is header-only and has no CMake package.
find_path(CIMG_INCLUDE_DIR CImg.h REQUIRED)

if(FELN_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(FELN_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# Warnings for our own code only.
function(feln_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# feln_link_closure(<out> <property> <item> ...): the items and every target
# reached from them through the target property <property> (LINK_LIBRARIES:
# what a target links; INTERFACE_LINK_LIBRARIES: what it passes on to its
# users), each once. "$<LINK_ONLY:...>" entries (a static library's private
# dependencies, passed on for linking only) are not followed.
function(feln_link_closure out property)
  set(seen "")
  set(pending ${ARGN})
  while(pending)
    list(POP_FRONT pending item)
    if(item IN_LIST seen OR item MATCHES "^\\$<LINK_ONLY:")
      continue()
    endif()
    list(APPEND seen "${item}")
    if(TARGET "${item}")
      get_target_property(links "${item}" ${property})
      if(links)
        list(APPEND pending ${links})
      endif()
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()
