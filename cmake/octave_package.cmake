# The Octave package: "cmake --build BUILD --target octave_package" writes
# BUILD/hmmkernels-VERSION.tar.gz, which Octave's pkg install accepts:
#   DESCRIPTION, COPYING, INDEX
#   inst/NAME.m          the help text of each function
#   src/Makefile         builds src/NAME.mex with mkoctfile --mex
#   src/mex, src/core    the gateways and the computations (core/ with its folders)
# The Makefile takes the kernel list from this build, and the sources of each module
# from core/modules.txt, as CMake does, so that the package always builds what
# CMake builds.

set(HMM_PACKAGE_NAME hmmkernels)
set(hmm_package_root ${CMAKE_BINARY_DIR}/octave-package)
set(hmm_package_stage ${hmm_package_root}/${HMM_PACKAGE_NAME})
set(HMM_OCTAVE_PACKAGE ${CMAKE_BINARY_DIR}/${HMM_PACKAGE_NAME}-${PROJECT_VERSION}.tar.gz)

file(GLOB_RECURSE hmm_package_core_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/core/*.cpp
  ${PROJECT_SOURCE_DIR}/core/*.h ${PROJECT_SOURCE_DIR}/core/modules.txt)
file(GLOB hmm_package_mex_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/mex/*.h)

list(JOIN HMM_KERNELS " " HMM_PACKAGE_KERNELS)
string(TIMESTAMP HMM_PACKAGE_DATE "%Y-%m-%d" UTC)

set(hmm_package_generated ${hmm_package_root}/generated)
configure_file(${PROJECT_SOURCE_DIR}/package/DESCRIPTION.in ${hmm_package_generated}/DESCRIPTION @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/package/Makefile.in ${hmm_package_generated}/Makefile @ONLY)
set(hmm_index "${HMM_PACKAGE_NAME} >> HMM kernels\nKernels\n")
foreach(kernel IN LISTS HMM_KERNELS)
  string(APPEND hmm_index " ${kernel}\n")
endforeach()
string(APPEND hmm_index "Layer\n")
foreach(name IN LISTS HMM_LAYER)
  string(APPEND hmm_index " ${name}\n")
endforeach()
file(CONFIGURE OUTPUT ${hmm_package_generated}/INDEX CONTENT "${hmm_index}" @ONLY)

set(hmm_package_help)
set(hmm_package_gateways)
foreach(name IN LISTS HMM_LAYER HMM_TOOLBOX_EXTRAS)
  list(APPEND hmm_package_help ${PROJECT_SOURCE_DIR}/toolbox/${name}.m)
endforeach()
foreach(kernel IN LISTS HMM_KERNELS)
  list(APPEND hmm_package_help ${PROJECT_SOURCE_DIR}/toolbox/${kernel}.m)
  list(APPEND hmm_package_gateways ${PROJECT_SOURCE_DIR}/mex/${kernel}.cpp)
endforeach()

add_custom_command(OUTPUT ${HMM_OCTAVE_PACKAGE}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${hmm_package_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory
    ${hmm_package_stage}/inst/private ${hmm_package_stage}/src/core ${hmm_package_stage}/src/mex
  COMMAND ${CMAKE_COMMAND} -E copy ${hmm_package_generated}/DESCRIPTION ${hmm_package_generated}/INDEX
    ${PROJECT_SOURCE_DIR}/package/COPYING ${hmm_package_stage}/
  COMMAND ${CMAKE_COMMAND} -E copy ${hmm_package_help} ${hmm_package_stage}/inst/
  COMMAND ${CMAKE_COMMAND} -E copy ${HMM_LAYER_PRIVATE} ${hmm_package_stage}/inst/private/
  COMMAND ${CMAKE_COMMAND} -E copy ${hmm_package_generated}/Makefile
    ${PROJECT_SOURCE_DIR}/cmake/mexFunction.map ${hmm_package_stage}/src/
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/core ${hmm_package_stage}/src/core
  COMMAND ${CMAKE_COMMAND} -E rm -f ${hmm_package_stage}/src/core/CMakeLists.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${hmm_package_gateways} ${hmm_package_mex_headers}
    ${hmm_package_stage}/src/mex/
  COMMAND ${CMAKE_COMMAND} -E tar czf ${HMM_OCTAVE_PACKAGE} ${HMM_PACKAGE_NAME}
  WORKING_DIRECTORY ${hmm_package_root}
  DEPENDS ${hmm_package_generated}/DESCRIPTION ${hmm_package_generated}/Makefile
    ${hmm_package_generated}/INDEX ${PROJECT_SOURCE_DIR}/package/COPYING
    ${hmm_package_help} ${HMM_LAYER_PRIVATE} ${hmm_package_gateways} ${hmm_package_core_files}
    ${hmm_package_mex_headers} ${PROJECT_SOURCE_DIR}/cmake/mexFunction.map
  COMMENT "Octave package ${HMM_PACKAGE_NAME}-${PROJECT_VERSION}.tar.gz"
  VERBATIM)

# Part of every build where Octave is at hand, so that its test finds it.
if(HMM_HAVE_OCTAVE)
  add_custom_target(octave_package ALL DEPENDS ${HMM_OCTAVE_PACKAGE})
else()
  add_custom_target(octave_package DEPENDS ${HMM_OCTAVE_PACKAGE})
endif()

if(HMM_BUILD_TESTS AND HMM_HAVE_OCTAVE AND OCTAVE_CLI)
  add_test(NAME octave_package_install
    COMMAND ${PROJECT_SOURCE_DIR}/package/test_package.sh ${OCTAVE_CLI} ${HMM_OCTAVE_PACKAGE}
      ${HMM_PACKAGE_NAME} ${PROJECT_SOURCE_DIR}/tests/octave ${HMM_KERNELS})
  set_tests_properties(octave_package_install PROPERTIES TIMEOUT 900)
endif()
