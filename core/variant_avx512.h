// AVX-512 variant: eight doubles per vector. AVX-512F is enabled, and with
// contraction off no fused multiply-add is emitted here; the exact divisions come
// from exact_quotient_avx512.cpp.
// Shared by the sources of this variant, one per group of kernels.
#ifndef HMM_CORE_VARIANT_AVX512_H
#define HMM_CORE_VARIANT_AVX512_H
// GCC 12's own AVX-512 headers trip -Wmaybe-uninitialized in the 256-bit
// insert/extract intrinsics (their undefined pass-through operand).
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)  // clang has no such group and warns about the pragma
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#include <math.h>

#include <cstdint>

#include "exact_quotient_entries.h"
#include "isa_target.h"
#include "kernel_table.h"

HMM_ISA_BEGIN("avx512f")

namespace hmm {
namespace avx512 {

#include "simd_avx512.h"
typedef Avx512Ops Simd;

#define HMM_FAST_KERNELS_VARIANT
#include "fast_kernels.h"

namespace fma = avx512_fma;
#include "variant_exact_entries.h"

}  // namespace avx512
}  // namespace hmm

// Each source including this ends with HMM_ISA_END.
#endif
