// Opens the AVX2 exact division: the only AVX2 region where fused multiply-adds are
// enabled, for the explicit ones of generic/exact_quotient.h; contraction stays off,
// so no other multiply-add is fused (scripts/check_no_fma.sh).
// Each source of the target starts with this file, then includes its kernel
// group's header (core/generic), and ends with end.h.
#include <immintrin.h>

#include <cmath>

#include <cstdint>

#include "dispatch/dispatch.h"
#include "simd/exact_division.h"
#include "simd/isa_target.h"

#define HMM_TARGET avx2_fma
#define HMM_TARGET_ISA_BEGIN HMM_ISA_BEGIN("avx2,fma")
#define HMM_TARGET_ISA_END HMM_ISA_END
#define HMM_FMA_REGION

HMM_TARGET_BEGIN
#include "simd/avx2.h"
#include "simd/avx2_fma.h"
HMM_TARGET_END
