// Opens the AVX-512 target: eight doubles per vector. AVX-512F is enabled, and with
// contraction off no fused multiply-add is emitted here; the exact divisions are
// those of targets/avx512_fma, through generic/exact_calls.h.
// GCC 12's own AVX-512 headers trip -Wmaybe-uninitialized in the 256-bit
// insert/extract intrinsics (their undefined pass-through operand).
// Each source of the target starts with this file, then includes its kernel
// group's header (core/generic), and ends with end.h.
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)  // clang has no such group and warns about the pragma
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <math.h>

#include <cstdint>

#include "dispatch/dispatch.h"
#include "dispatch/targets.h"
#include "simd/exact_division.h"
#include "simd/isa_target.h"

#define HMM_TARGET avx512
#define HMM_TARGET_ISA_BEGIN HMM_ISA_BEGIN("avx512f")
#define HMM_TARGET_ISA_END HMM_ISA_END
#define HMM_EXACT_DIVISION avx512_fma

HMM_TARGET_BEGIN
#include "simd/avx512.h"
typedef Avx512Ops Simd;
HMM_TARGET_END
