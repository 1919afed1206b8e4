// The AVX2 exact division and count passes of exact_quotient_avx2.cpp, compiled
// again for CPUs with AVX-512: the same four-double vectors and the same
// operations, but the compiler may keep values in the 32 vector registers of
// AVX-512 instead of 16, which spares the small models' count pass most of its
// stack stores and loads (it keeps NF*NF products of two blocks of rows live).
// FMA only explicitly, as in exact_quotient_avx2.cpp; contraction stays off.
#include "kernel_table.h"
#if HMM_VECTOR_VARIANTS
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "exact_quotient_entries.h"
#include "isa_target.h"
#include "kernel_table.h"

HMM_ISA_BEGIN("avx2,fma,avx512f,avx512vl")

namespace hmm {
namespace avx2vl_fma {

#define HMM_EXACT_QUOTIENT_VL
#include "exact_quotient_simd_avx2.h"
#undef HMM_EXACT_QUOTIENT_VL

#define HMM_EXACT_QUOTIENT_WIDE_COUNTS
#include "exact_quotient_definitions.h"
#undef HMM_EXACT_QUOTIENT_WIDE_COUNTS

}  // namespace avx2vl_fma
}  // namespace hmm

HMM_ISA_END

#endif  // HMM_VECTOR_VARIANTS
