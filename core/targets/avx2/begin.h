// Opens the AVX2 target: four doubles per vector. AVX2 alone is enabled (no FMA):
// the compiler never emits a fused multiply-add here; the exact divisions are
// those of targets/avx2_fma, through generic/exact_calls.h.
// Each source of the target starts with this file, then includes its kernel
// group's header (core/generic), and ends with end.h.
#include <immintrin.h>

#include <math.h>

#include <cstdint>

#include "dispatch/dispatch.h"
#include "dispatch/targets.h"
#include "simd/exact_division.h"
#include "simd/isa_target.h"

#define HMM_TARGET avx2
#define HMM_TARGET_ISA_BEGIN HMM_ISA_BEGIN("avx2")
#define HMM_TARGET_ISA_END HMM_ISA_END
#define HMM_EXACT_DIVISION avx2_fma

HMM_TARGET_BEGIN
#include "simd/avx2.h"
typedef Avx2Ops Simd;
HMM_TARGET_END
