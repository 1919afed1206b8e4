# Modules with a deliberate fault, to show that the checks built on the stand-in
# host's ledger catch it: drusket_leaking never destroys one scratch array,
# drusket_double_destroying destroys it twice (faulty_drusket.cpp). Test-only:
# written to their own directory, never installed.
#   hmm_add_faulty_modules(OUTPUT_DIR)  defines the targets in HMM_FAULTY_MODULES.
set(HMM_FAULTY_MODULES drusket_leaking drusket_double_destroying)

function(hmm_add_faulty_modules out_dir)
  foreach(name IN LISTS HMM_FAULTY_MODULES)
    if(name STREQUAL "drusket_leaking")
      set(fault FAULTY_LEAK)
    else()
      set(fault FAULTY_DOUBLE_DESTROY)
    endif()
    add_library(${name} MODULE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/faulty_drusket.cpp)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/mex)
    target_compile_definitions(${name} PRIVATE ${fault})
    target_link_libraries(${name} PRIVATE hmmcore mx mex)
    set_target_properties(${name} PROPERTIES
      PREFIX "" SUFFIX "${HMM_MEX_SUFFIX}"
      LIBRARY_OUTPUT_DIRECTORY ${out_dir}
      C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
    hmm_export_mex_function(${name})
    if(HMM_MEX_PLATFORM STREQUAL "windows")
      target_link_options(${name} PRIVATE -static-libgcc)
    endif()
  endforeach()
endfunction()
