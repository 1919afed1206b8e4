// Opens the AVX2 target built for CPUs with AVX-512 (the half-width table): the same
// four-double vectors and the same operations as targets/avx2, but the compiler may
// keep values in the 32 vector registers of AVX-512VL instead of 16. No FMA is
// enabled; the exact divisions are those of targets/avx2_fma.
#include <immintrin.h>
#include <math.h>

#include <cstdint>

#include "dispatch/dispatch.h"
#include "dispatch/targets.h"
#include "simd/exact_division.h"
#include "simd/isa_target.h"

HMM_ISA_BEGIN("avx2,avx512f,avx512vl")

namespace hmm {
namespace avx2vl {

#include "simd/avx2.h"
typedef Avx2Ops Simd;
namespace fma = avx2_fma;
#define HMM_TARGET_REGION
