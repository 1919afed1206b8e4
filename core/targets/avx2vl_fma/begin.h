// Opens the AVX2 exact division built for CPUs with AVX-512 (the half-width table's
// count pass): the same vectors and operations as targets/avx2_fma, but the compiler
// may keep values in the 32 vector registers of AVX-512 instead of 16, which spares
// the small models' count pass most of its stack stores and loads (it keeps NF*NF
// products of two blocks of rows live), and the 512-bit count pass of wide_counts.h.
// FMA only explicitly, as in every division region; contraction stays off.
// Each source of the target starts with this file, then includes its kernel
// group's header (core/generic), and ends with end.h.
#include <immintrin.h>

#include <cmath>

#include <cstdint>
#include <type_traits>

#include "dispatch/dispatch.h"
#include "simd/exact_division.h"
#include "simd/isa_target.h"

#define HMM_TARGET avx2vl_fma
#define HMM_TARGET_ISA_BEGIN HMM_ISA_BEGIN("avx2,fma,avx512f,avx512vl")
#define HMM_TARGET_ISA_END HMM_ISA_END
#define HMM_FMA_REGION
#define HMM_WIDE_COUNT_PASS

HMM_TARGET_BEGIN
#define HMM_SIMD_AVX512VL
#include "simd/avx2.h"
#include "simd/avx2_fma.h"
#undef HMM_SIMD_AVX512VL
HMM_TARGET_END
