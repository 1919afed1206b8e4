// Turns on one instruction set for the rest of a target source, after its
// library headers (so nothing of theirs is compiled for it): the source then
// builds the same under CMake, mkoctfile or MATLAB's mex, with no per-file flags.
// Each target's begin.h opens with HMM_ISA_BEGIN("isa,...") and its end.h closes
// with HMM_ISA_END.
#if defined(__clang__)
#define HMM_ISA_PRAGMA(s) _Pragma(#s)
#define HMM_ISA_BEGIN(isa) HMM_ISA_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define HMM_ISA_END _Pragma("clang attribute pop")
#else
#define HMM_ISA_PRAGMA(s) _Pragma(#s)
#define HMM_ISA_BEGIN(isa) HMM_ISA_PRAGMA(GCC push_options) HMM_ISA_PRAGMA(GCC target(isa))
#define HMM_ISA_END _Pragma("GCC pop_options")
#endif
