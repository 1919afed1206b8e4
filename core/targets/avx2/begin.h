// Opens the AVX2 target: four doubles per vector. AVX2 alone is enabled (no FMA),
// after the library headers (so nothing of theirs is compiled for it): the compiler
// never emits a fused multiply-add here; the exact divisions are those of
// targets/avx2_fma, through generic/exact_calls.h. Each source of the target starts
// with this file and ends with end.h.
#include <immintrin.h>
#include <math.h>

#include <cstdint>

#include "dispatch/dispatch.h"
#include "dispatch/targets.h"
#include "simd/exact_division.h"
#include "simd/isa_target.h"

HMM_ISA_BEGIN("avx2")

namespace hmm {
namespace avx2 {

#include "simd/avx2.h"
typedef Avx2Ops Simd;
namespace fma = avx2_fma;
#define HMM_TARGET_REGION
