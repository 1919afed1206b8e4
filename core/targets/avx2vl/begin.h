// Opens the AVX2 target built for CPUs with AVX-512 (the half-width table): the same
// four-double vectors and the same operations as targets/avx2, but the compiler may
// keep values in the 32 vector registers of AVX-512VL instead of 16. No FMA is
// enabled; the exact divisions are those of targets/avx2_fma.
// Each source of the target starts with this file, then includes its kernel
// group's header (core/generic), and ends with end.h.
#include <immintrin.h>

#include <math.h>

#include <cstdint>

#include "dispatch/dispatch.h"
#include "dispatch/targets.h"
#include "simd/exact_division.h"
#include "simd/isa_target.h"

#define HMM_TARGET avx2vl
#define HMM_TARGET_ISA_BEGIN HMM_ISA_BEGIN("avx2,avx512f,avx512vl")
#define HMM_TARGET_ISA_END HMM_ISA_END
#define HMM_EXACT_DIVISION avx2_fma

HMM_TARGET_BEGIN
#include "simd/avx2.h"
typedef Avx2Ops Simd;
HMM_TARGET_END
