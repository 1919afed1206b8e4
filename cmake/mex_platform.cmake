# What a MEX module looks like on the platform being built for:
#   HMM_MEX_PLATFORM  linux, windows or macos
#   HMM_MEX_SUFFIX    the file extension MATLAB looks for (.mexa64, .mexw64,
#                     .mexmaci64 on Intel Macs, .mexmaca64 on Apple silicon)
#   hmm_export_mex_function(target)  exports mexFunction and nothing else.
# Octave's modules are NAME.mex everywhere; only their export list follows the platform.

if(WIN32)
  set(HMM_MEX_PLATFORM windows)
  set(HMM_MEX_SUFFIX .mexw64)
elseif(APPLE)
  set(HMM_MEX_PLATFORM macos)
  # One architecture per build tree: a universal binary would need one file name
  # for two platforms.
  if(CMAKE_OSX_ARCHITECTURES)
    set(_hmm_arch ${CMAKE_OSX_ARCHITECTURES})
  else()
    set(_hmm_arch ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  if(_hmm_arch STREQUAL "arm64")
    set(HMM_MEX_SUFFIX .mexmaca64)
  elseif(_hmm_arch STREQUAL "x86_64")
    set(HMM_MEX_SUFFIX .mexmaci64)
  else()
    message(FATAL_ERROR "macOS modules are built for one architecture, arm64 or x86_64, "
      "per build tree; CMAKE_OSX_ARCHITECTURES is '${CMAKE_OSX_ARCHITECTURES}'")
  endif()
else()
  set(HMM_MEX_PLATFORM linux)
  set(HMM_MEX_SUFFIX .mexa64)
endif()

function(hmm_export_mex_function target)
  if(HMM_MEX_PLATFORM STREQUAL "windows")
    # The gateway's declaration already carries dllexport; the definition file
    # keeps the table to that one name whatever the static libraries bring along.
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/mexFunction.def)
  elseif(HMM_MEX_PLATFORM STREQUAL "macos")
    # Mach-O names carry a leading underscore: the list names _mexFunction.
    target_link_options(${target} PRIVATE
      -Wl,-exported_symbols_list,${PROJECT_SOURCE_DIR}/cmake/mexFunction.exp)
  else()
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/mexFunction.map)
  endif()
endfunction()
