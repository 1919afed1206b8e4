# Included from tests/CMakeLists.txt.
#
# module_results writes (on one platform) and compares (on another) the bits of
# every module output for fixed inputs; scripts/test-windows.sh writes the Linux
# results and hands them to the Windows build as HMM_REFERENCE_RESULTS.
list(JOIN HMM_KERNELS "," hmm_kernel_list)
add_executable(module_results ${CMAKE_CURRENT_SOURCE_DIR}/windows/module_results.cpp)
target_link_libraries(module_results PRIVATE module_runner)
target_compile_definitions(module_results PRIVATE HMM_KERNEL_LIST="${hmm_kernel_list}")
add_dependencies(module_results ${HMM_KERNELS})

if(NOT HMM_MEX_PLATFORM STREQUAL "windows")
  return()
endif()

# Windows has no run path: the stand-in host DLLs go beside each executable that
# loads them, as a Windows user would run the tests too.
foreach(exe gateway_tests module_results)
  add_custom_command(TARGET ${exe} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_RUNTIME_DLLS:${exe}> $<TARGET_FILE_DIR:${exe}>
    COMMAND_EXPAND_LISTS)
endforeach()

# Each module exports mexFunction alone and needs no MinGW runtime DLL.
find_program(HMM_PE_OBJDUMP NAMES ${HMM_MINGW_TRIPLET}-objdump x86_64-w64-mingw32-objdump objdump)
foreach(kernel IN LISTS HMM_KERNELS)
  add_test(NAME module_exports_${kernel}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/check_module_exports.sh
      ${HMM_PE_OBJDUMP} ${HMM_MODULE_DIR}/${kernel}${HMM_MEX_SUFFIX})
endforeach()

set(HMM_REFERENCE_RESULTS "" CACHE FILEPATH
  "Results of the Linux modules (module_results write) to compare the Windows modules with")
if(HMM_REFERENCE_RESULTS)
  add_test(NAME windows_matches_linux COMMAND module_results compare ${HMM_REFERENCE_RESULTS})
  set_tests_properties(windows_matches_linux PROPERTIES
    ENVIRONMENT "HMM_MODULE_DIR=${HMM_MODULE_DIR}")
endif()
