// Opens the AVX2 exact division built for CPUs with AVX-512 (the half-width table's
// count pass): the same vectors and operations as targets/avx2_fma, but the compiler
// may keep values in the 32 vector registers of AVX-512 instead of 16, which spares
// the small models' count pass most of its stack stores and loads (it keeps NF*NF
// products of two blocks of rows live), and the 512-bit count pass of wide_counts.h.
// FMA only explicitly, as in every division region; contraction stays off.
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "dispatch/dispatch.h"
#include "simd/exact_division.h"
#include "simd/isa_target.h"

HMM_ISA_BEGIN("avx2,fma,avx512f,avx512vl")

namespace hmm {
namespace avx2vl_fma {

#define HMM_SIMD_AVX512VL
#include "simd/avx2.h"
#include "simd/avx2_fma.h"
#undef HMM_SIMD_AVX512VL
#define HMM_TARGET_REGION
#define HMM_FMA_REGION
#define HMM_WIDE_COUNT_PASS
