/*
 * Reports the CPU's vector extensions, from which chooseVariant picks a variant.
 */
#include "dispatch/dispatch.h"

namespace hmm {

CpuFeatures cpuFeatures() {
#if HMM_X86_TARGETS
    __builtin_cpu_init();
    // Filled by position: all fields are bool, so values out of CpuFeatures' order would still
    // compile.
    return CpuFeatures{__builtin_cpu_supports("sse2") != 0,     __builtin_cpu_supports("avx2") != 0,
                       __builtin_cpu_supports("fma") != 0,      __builtin_cpu_supports("avx512f") != 0,
                       __builtin_cpu_supports("avx512vl") != 0, false};
#else
    return CpuFeatures{false, false, false, false, false, HMM_NEON_TARGET != 0};
#endif
}

}  // namespace hmm
