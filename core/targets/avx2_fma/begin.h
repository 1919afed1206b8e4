// Opens the AVX2 exact division: the only AVX2 region where fused multiply-adds are
// enabled, for the explicit ones of generic/exact_quotient.h; contraction stays off,
// so no other multiply-add is fused (scripts/check_no_fma.sh).
#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "dispatch/dispatch.h"
#include "simd/exact_division.h"
#include "simd/isa_target.h"

HMM_ISA_BEGIN("avx2,fma")

namespace hmm {
namespace avx2_fma {

#include "simd/avx2.h"
#include "simd/avx2_fma.h"
#define HMM_TARGET_REGION
#define HMM_FMA_REGION
