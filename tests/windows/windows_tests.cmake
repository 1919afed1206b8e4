# Included from tests/CMakeLists.txt: the Windows build's own checks.
if(NOT HMM_MEX_PLATFORM STREQUAL "windows")
  return()
endif()

# Windows has no run path: the stand-in host DLLs go beside each executable that
# loads them, as a Windows user would run the tests too.
foreach(exe gateway_tests host_ledger_tests module_results)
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
