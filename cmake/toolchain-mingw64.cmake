# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers, run under Wine.
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
# The -posix compilers use the POSIX thread model; the plain ones use win32 threads.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HMM_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HMM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HMM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${HMM_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${HMM_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables run under Wine, headless, in a prefix of their own inside the
# build tree. The wrapper puts on WINEPATH the MinGW runtime DLLs (libstdc++,
# libgcc_s, libwinpthread), which the executables and stand-in host DLLs use, and
# the stand-in host DLLs themselves (build/host), since Windows has no run path.
# The modules need no MinGW runtime DLL.
find_program(HMM_WINE NAMES wine wine64)
if(HMM_WINE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE _hmm_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
    OUTPUT_VARIABLE _hmm_winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(_hmm_dir1 "${_hmm_libstdcxx}" DIRECTORY)
  get_filename_component(_hmm_dir2 "${_hmm_winpthread}" REALPATH)
  get_filename_component(_hmm_dir2 "${_hmm_dir2}" DIRECTORY)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${HMM_WINE} ${CMAKE_BINARY_DIR}/wineprefix
    "${_hmm_dir1}:${_hmm_dir2}:${CMAKE_BINARY_DIR}/host")
endif()
