# Cross build for 64-bit Arm Linux with Debian's aarch64 compilers, run under
# qemu-user: the build without the x86-64 vector variants, as Apple silicon and Arm
# Linux machines get it, tested here.
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(HMM_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${HMM_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${HMM_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${HMM_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under the user-mode emulator, with the target's libraries.
find_program(HMM_QEMU_AARCH64 qemu-aarch64)
if(HMM_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HMM_QEMU_AARCH64} -L /usr/${HMM_CROSS_TRIPLET})
endif()
