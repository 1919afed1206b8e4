# With MATLAB installed: every deliverable built from the same gateway source
# against MATLAB's own headers and libraries (CMake's FindMatlab), into
# build/matlab/NAME.<mexext> with its help file beside it, and the tests that are
# written for both hosts registered as MATLAB tests.
#
# The gateways use the 32-bit compatible array API: MX_COMPAT_32 (what the mex
# command's -compatibleArrayDims sets) makes mxCreateDoubleMatrix and
# mxCreateNumericMatrix the _700 entry points, with the traditional separate-complex
# API (R2017b). matlab_add_mex also exports mexfilerequiredapiversion, through
# which MATLAB learns which API a module was built for.
option(HMM_BUILD_MATLAB "Also build the modules against MATLAB when MATLAB is found" ON)
if(NOT HMM_BUILD_MATLAB OR CMAKE_CROSSCOMPILING OR HMM_SANITIZE)
  return()
endif()
find_package(Matlab QUIET COMPONENTS MX_LIBRARY MAT_LIBRARY OPTIONAL_COMPONENTS MAIN_PROGRAM)
if(NOT Matlab_FOUND)
  return()
endif()
message(STATUS "MATLAB ${Matlab_VERSION_STRING} in ${Matlab_ROOT_DIR}: building the modules for it too")

set(HMM_MATLAB_DIR ${CMAKE_BINARY_DIR}/matlab)
if(HMM_MEX_PLATFORM STREQUAL "linux")
  find_library(HMM_MATLAB_PTHREAD NAMES libpthread.so.0 pthread)
endif()
foreach(kernel IN LISTS HMM_KERNELS)
  matlab_add_mex(NAME ${kernel}_matlab MODULE R2017b
    SRC ${PROJECT_SOURCE_DIR}/mex/${kernel}.cpp
    OUTPUT_NAME ${kernel}
    DOCUMENTATION ${PROJECT_SOURCE_DIR}/toolbox/${kernel}.m
    LINK_TO hmmcore)
  target_compile_definitions(${kernel}_matlab PRIVATE MX_COMPAT_32)
  target_include_directories(${kernel}_matlab PRIVATE ${PROJECT_SOURCE_DIR}/mex)
  set_target_properties(${kernel}_matlab PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${HMM_MATLAB_DIR})
  if(kernel IN_LIST HMM_KERNELS_USING_LIBM AND NOT WIN32)
    target_link_libraries(${kernel}_matlab m)
  endif()
  if(HMM_MEX_PLATFORM STREQUAL "linux")
    target_link_libraries(${kernel}_matlab -Wl,--push-state,--no-as-needed ${HMM_MATLAB_PTHREAD} -Wl,--pop-state)
  elseif(HMM_MEX_PLATFORM STREQUAL "macos")
    # Named by macOS modules although nothing in them is called.
    target_link_libraries(${kernel}_matlab ${Matlab_MAT_LIBRARY} c++)
  endif()
endforeach()
set(HMM_HAVE_MATLAB ON)

# Tests written for both hosts say so in a comment line "% Runs in MATLAB too." and
# finish by returning (they raise an error on failure).
if(HMM_BUILD_TESTS AND Matlab_MAIN_PROGRAM)
  file(GLOB hmm_matlab_test_files ${PROJECT_SOURCE_DIR}/tests/octave/test_*.m)
  foreach(file IN LISTS hmm_matlab_test_files)
    file(STRINGS ${file} marker REGEX "^[ \t]*% Runs in MATLAB too\\.")
    if(marker)
      get_filename_component(name ${file} NAME_WE)
      matlab_add_unit_test(NAME matlab_${name} UNITTEST_FILE ${file}
        CUSTOM_TEST_COMMAND "${name}()"
        ADDITIONAL_PATH ${HMM_MATLAB_DIR} ${PROJECT_SOURCE_DIR}/examples
        TIMEOUT 600)
    endif()
  endforeach()
endif()
