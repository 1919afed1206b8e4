#include "dispatch/dispatch.h"

namespace hmm {

CpuFeatures cpuFeatures() {
#if HMM_VECTOR_VARIANTS
    __builtin_cpu_init();
    return CpuFeatures{__builtin_cpu_supports("sse2") != 0, __builtin_cpu_supports("avx2") != 0,
                       __builtin_cpu_supports("fma") != 0, __builtin_cpu_supports("avx512f") != 0,
                       __builtin_cpu_supports("avx512vl") != 0};
#else
    return CpuFeatures{false, false, false, false, false};
#endif
}

}  // namespace hmm
