// Opens the AVX-512 target: eight doubles per vector. AVX-512F is enabled, and with
// contraction off no fused multiply-add is emitted here; the exact divisions are
// those of targets/avx512_fma, through generic/exact_calls.h.
// GCC 12's own AVX-512 headers trip -Wmaybe-uninitialized in the 256-bit
// insert/extract intrinsics (their undefined pass-through operand).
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

HMM_ISA_BEGIN("avx512f")

namespace hmm {
namespace avx512 {

#include "simd/avx512.h"
typedef Avx512Ops Simd;
namespace fma = avx512_fma;
#define HMM_TARGET_REGION
