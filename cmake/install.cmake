# cmake --install: one toolbox folder, ready for addpath in MATLAB or Octave, with
#   NAME<platform extension>  the module of each deliverable for this platform
#   NAME.mex                  the Octave module, when Octave's modules are built
#   NAME.m                    the help text of each deliverable
#   Contents.m                name, version line and one line per function
# Modules built against MATLAB's own libraries take the place of the stand-in ones.

set(HMM_TOOLBOX_DIR hmmkernels CACHE STRING "Toolbox folder, relative to the install prefix")

# Contents.m: each function's line is the first line of its help file
# ("%CORVASH Scaled forward-backward ..." gives "corvash - Scaled forward-backward ...").
set(hmm_contents "% HMM kernels: forward-backward, transition counts and Viterbi paths\n")
string(APPEND hmm_contents "% Version ${PROJECT_VERSION}\n%\n% Functions\n")
set(width 0)
foreach(kernel IN LISTS HMM_KERNELS)
  string(LENGTH ${kernel} length)
  if(length GREATER width)
    set(width ${length})
  endif()
endforeach()
foreach(kernel IN LISTS HMM_KERNELS)
  set(help ${PROJECT_SOURCE_DIR}/toolbox/${kernel}.m)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${help})
  file(STRINGS ${help} h1 LIMIT_COUNT 1)
  string(REGEX REPLACE "^%[A-Za-z0-9_]+[ \t]+" "" summary "${h1}")
  if(summary STREQUAL h1 OR summary STREQUAL "")
    message(FATAL_ERROR "${help}: the first line must be '%${kernel} <one-line summary>'")
  endif()
  string(LENGTH ${kernel} length)
  math(EXPR pad "${width} - ${length} + 1")
  string(REPEAT " " ${pad} spaces)
  string(APPEND hmm_contents "%   ${kernel}${spaces}- ${summary}\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/toolbox/Contents.m CONTENT "${hmm_contents}" @ONLY)

if(HMM_HAVE_MATLAB)
  set(hmm_install_modules)
  foreach(kernel IN LISTS HMM_KERNELS)
    list(APPEND hmm_install_modules ${kernel}_matlab)
  endforeach()
else()
  set(hmm_install_modules ${HMM_KERNELS})
endif()
install(TARGETS ${hmm_install_modules} LIBRARY DESTINATION ${HMM_TOOLBOX_DIR})
if(HMM_HAVE_OCTAVE)
  foreach(kernel IN LISTS HMM_KERNELS)
    install(TARGETS ${kernel}_octave LIBRARY DESTINATION ${HMM_TOOLBOX_DIR})
  endforeach()
endif()
foreach(kernel IN LISTS HMM_KERNELS)
  install(FILES ${PROJECT_SOURCE_DIR}/toolbox/${kernel}.m DESTINATION ${HMM_TOOLBOX_DIR})
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/toolbox/Contents.m DESTINATION ${HMM_TOOLBOX_DIR})

if(HMM_BUILD_TESTS)
  # Installs into a scratch prefix and checks the folder (and, with Octave, runs
  # each kernel's Octave test from it alone).
  if(HMM_HAVE_OCTAVE AND OCTAVE_CLI)
    set(hmm_octave_for_install ${OCTAVE_CLI})
  else()
    set(hmm_octave_for_install -)
  endif()
  add_test(NAME install_layout
    COMMAND ${PROJECT_SOURCE_DIR}/tests/install/check_install.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR}
      ${HMM_TOOLBOX_DIR} ${HMM_MEX_SUFFIX} ${hmm_octave_for_install} ${HMM_KERNELS})
endif()
