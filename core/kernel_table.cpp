#include "kernel_table.h"

namespace hmm {

#if HMM_VECTOR_VARIANTS

bool variantSupported(Variant v) {
    __builtin_cpu_init();
    switch (v) {
        case Variant::Baseline:
            return true;
        case Variant::Avx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        case Variant::Avx512:
            // VL as well: the small models' count pass of this table runs 256-bit
            // code in the 32 registers that AVX-512VL opens to it.
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    }
    return false;
}

Variant widestVariant() {
    if (variantSupported(Variant::Avx512)) return Variant::Avx512;
    if (variantSupported(Variant::Avx2)) return Variant::Avx2;
    return Variant::Baseline;
}

#else

bool variantSupported(Variant v) { return v == Variant::Baseline; }
Variant widestVariant() { return Variant::Baseline; }

#endif

}  // namespace hmm
