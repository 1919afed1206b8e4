// Opens the AVX-512 exact division: the only AVX-512 region whose code may fuse,
// for the explicit fused multiply-adds of generic/exact_quotient.h (AVX-512F
// includes them); contraction stays off, so no other multiply-add is fused.
// GCC 12's own AVX-512 headers trip -Wmaybe-uninitialized in the 256-bit
// insert/extract intrinsics (their undefined pass-through operand).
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

HMM_ISA_BEGIN("avx512f")

namespace hmm {
namespace avx512_fma {

#include "simd/avx512.h"
#include "simd/avx512_fma.h"
#define HMM_TARGET_REGION
#define HMM_FMA_REGION
