// The only AVX2 source that uses fused multiply-adds: explicitly, in the exact
// division of exact_quotient.h. FMA is enabled in this file alone (after the
// library headers), and contraction stays off, so no other multiply-add is fused.
// Only x86-64 builds carry this variant (see kernel_table.h).
#include "kernel_table.h"
#if HMM_VECTOR_VARIANTS
#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "exact_quotient_entries.h"
#include "isa_target.h"
#include "kernel_table.h"

HMM_ISA_BEGIN("avx2,fma")

namespace hmm {
namespace avx2_fma {

#include "exact_quotient_simd_avx2.h"

#include "exact_quotient_definitions.h"

}  // namespace avx2_fma
}  // namespace hmm

HMM_ISA_END

#endif  // HMM_VECTOR_VARIANTS
