// Opens the AVX-512 exact division: the only AVX-512 region whose code may fuse,
// for the explicit fused multiply-adds of generic/exact_quotient.h (AVX-512F
// includes them); contraction stays off, so no other multiply-add is fused.
// GCC 12's own AVX-512 headers trip -Wmaybe-uninitialized in the 256-bit
// insert/extract intrinsics (their undefined pass-through operand).
// Each source of the target starts with this file, then includes its kernel
// group's header (core/generic), and ends with end.h.
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)  // clang has no such group and warns about the pragma
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cmath>

#include <cstdint>

#include "dispatch/dispatch.h"
#include "simd/exact_division.h"
#include "simd/isa_target.h"

#define HMM_TARGET avx512_fma
#define HMM_TARGET_ISA_BEGIN HMM_ISA_BEGIN("avx512f")
#define HMM_TARGET_ISA_END HMM_ISA_END
#define HMM_FMA_REGION

HMM_TARGET_BEGIN
#include "simd/avx512.h"
#include "simd/avx512_fma.h"
HMM_TARGET_END
