# cmake --install: one toolbox folder, ready for addpath in MATLAB or Octave, with
#   NAME<platform extension>  the module of each deliverable for this platform
#   NAME.mex                  the Octave module, when Octave's modules are built
#   NAME.m                    the help text of each deliverable
#   hmmk_*.m                  the m-code layer (cmake/toolbox.cmake lists it)
#   Contents.m, hmmkernels.m  name, version line and one line per function
# Modules built against MATLAB's own libraries take the place of the stand-in ones.

set(HMM_TOOLBOX_DIR hmmkernels CACHE STRING "Toolbox folder, relative to the install prefix")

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
foreach(name IN LISTS HMM_KERNELS HMM_LAYER HMM_TOOLBOX_EXTRAS)
  install(FILES ${PROJECT_SOURCE_DIR}/toolbox/${name}.m DESTINATION ${HMM_TOOLBOX_DIR})
endforeach()
install(FILES ${HMM_LAYER_PRIVATE} DESTINATION ${HMM_TOOLBOX_DIR}/private)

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
      ${HMM_TOOLBOX_DIR} ${HMM_MEX_SUFFIX} ${hmm_octave_for_install} ${HMM_KERNELS} -- ${HMM_LAYER} hmmkernels)
endif()
