// Turns on one instruction set for a target's code, after its library headers (so
// nothing of theirs is compiled for it): the sources then build the same under
// CMake, mkoctfile or MATLAB's mex, with no per-file flags. HMM_ISA_BEGIN("isa,...")
// opens such a region and HMM_ISA_END closes it.
//
// A target's begin.h names the target: HMM_TARGET, its namespace within hmm, and
// HMM_TARGET_ISA_BEGIN/END, its region (empty for the baseline instruction sets).
// Every generic header and the target's own then put their code between
// HMM_TARGET_BEGIN and HMM_TARGET_END, which open and close the target's namespace
// inside its region, after their includes.
#ifndef HMM_CORE_SIMD_ISA_TARGET_H
#define HMM_CORE_SIMD_ISA_TARGET_H

#define HMM_ISA_PRAGMA(s) _Pragma(#s)
#if defined(__clang__)
#define HMM_ISA_BEGIN(isa) HMM_ISA_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define HMM_ISA_END _Pragma("clang attribute pop")
#else
#define HMM_ISA_BEGIN(isa) HMM_ISA_PRAGMA(GCC push_options) HMM_ISA_PRAGMA(GCC target(isa))
#define HMM_ISA_END _Pragma("GCC pop_options")
#endif

#define HMM_TARGET_BEGIN \
    HMM_TARGET_ISA_BEGIN namespace hmm { \
        namespace HMM_TARGET {
#define HMM_TARGET_END \
    } \
    } \
    HMM_TARGET_ISA_END

#endif
