// Baseline x86-64 variant: two doubles per SSE2 vector, true division throughout.
// Shared by the sources of this variant, one per group of kernels.
#ifndef HMM_CORE_VARIANT_SSE2_H
#define HMM_CORE_VARIANT_SSE2_H
#include <emmintrin.h>
#include <math.h>

#include <cstdint>

#include "kernel_table.h"

namespace hmm {
namespace sse2 {

#include "simd_sse2.h"
typedef Sse2Ops Simd;

#define HMM_FAST_KERNELS_VARIANT
#include "fast_kernels.h"

}  // namespace sse2
}  // namespace hmm

#endif
