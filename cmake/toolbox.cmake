# The m-code beside the modules: the layer's functions, Contents.m and
# hmmkernels.m (the same listing, which help hmmkernels finds in any folder).
# Every build folder that holds modules gets the current copies, so that
# addpath on build/octave (or build/modules) gives the whole toolbox.
set(HMM_LAYER hmmk_model hmmk_fit hmmk_posterior hmmk_decode hmmk_sample hmmk_emission hmmk_ends
  hmmk_loglik hmmk_aicbic hmmk_estimate hmmk_cluster)
set(HMM_TOOLBOX_EXTRAS Contents hmmkernels)
# The layer's private functions (toolbox/private/, visible to the layer alone).
file(GLOB HMM_LAYER_PRIVATE CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/toolbox/private/*.m)

set(hmm_toolbox_sources)
foreach(name IN LISTS HMM_KERNELS HMM_LAYER HMM_TOOLBOX_EXTRAS)
  list(APPEND hmm_toolbox_sources ${PROJECT_SOURCE_DIR}/toolbox/${name}.m)
endforeach()

# One target per folder, after the modules of that folder (whose own post-build
# step copies their help files), so that a build of the Octave modules alone
# (scripts/demo.sh) needs nothing of the stand-in host.
function(hmm_toolbox_copy target dir)
  # Ninja makes the folder of every output before the command runs, Make does
  # not: the command makes it itself.
  set(stamp_dir ${CMAKE_BINARY_DIR}/toolbox)
  set(stamp ${stamp_dir}/${target}.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir} ${stamp_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${hmm_toolbox_sources} ${dir}/
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/private
    COMMAND ${CMAKE_COMMAND} -E copy ${HMM_LAYER_PRIVATE} ${dir}/private/
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${hmm_toolbox_sources} ${HMM_LAYER_PRIVATE}
    COMMENT "m-files of the toolbox into ${dir}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${stamp})
  add_dependencies(${target} ${ARGN})
endfunction()
hmm_toolbox_copy(hmm_toolbox_modules ${HMM_MODULE_DIR} ${HMM_KERNELS})
if(HMM_HAVE_OCTAVE)
  set(hmm_octave_targets)
  foreach(kernel IN LISTS HMM_KERNELS)
    list(APPEND hmm_octave_targets ${kernel}_octave)
  endforeach()
  hmm_toolbox_copy(hmm_toolbox_octave ${HMM_OCTAVE_DIR} ${hmm_octave_targets})
endif()

if(HMM_BUILD_TESTS)
  # Contents.m and hmmkernels.m list every function with the first line of its
  # help, under the project's version.
  list(JOIN HMM_KERNELS "," hmm_kernel_names)
  list(JOIN HMM_LAYER "," hmm_layer_names)
  add_test(NAME toolbox_contents
    COMMAND ${CMAKE_COMMAND} -DTOOLBOX=${PROJECT_SOURCE_DIR}/toolbox -DVERSION=${PROJECT_VERSION}
      "-DNAMES=${hmm_kernel_names},${hmm_layer_names}" -P ${PROJECT_SOURCE_DIR}/tests/toolbox/check_contents.cmake)
  # The layer's test blocks and the kernels' (Octave's test NAME), with the
  # build's Octave folder alone on the path.
  find_program(OCTAVE_CLI octave-cli)
  if(HMM_HAVE_OCTAVE AND OCTAVE_CLI)
    add_test(NAME octave_layer
      COMMAND ${OCTAVE_CLI} --no-gui --quiet --norc --no-history --eval
        "addpath('${HMM_OCTAVE_DIR}'); addpath('${PROJECT_SOURCE_DIR}/tests/octave'); test_hmmk_layer('${HMM_OCTAVE_DIR}');")
    set_tests_properties(octave_layer PROPERTIES TIMEOUT 600)
  endif()
endif()
