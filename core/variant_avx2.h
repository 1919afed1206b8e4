// AVX2 variant: four doubles per vector. AVX2 alone is enabled (no FMA): the
// compiler never emits a fused multiply-add here; the exact divisions come from
// exact_quotient_avx2.cpp.
// Shared by the sources of this variant, one per group of kernels.
#ifndef HMM_CORE_VARIANT_AVX2_H
#define HMM_CORE_VARIANT_AVX2_H
#include <immintrin.h>
#include <math.h>

#include <cstdint>

#include "exact_quotient_entries.h"
#include "isa_target.h"
#include "kernel_table.h"

HMM_ISA_BEGIN("avx2")

namespace hmm {
namespace avx2 {

#include "simd_avx2.h"
typedef Avx2Ops Simd;

#define HMM_FAST_KERNELS_VARIANT
#include "fast_kernels.h"

namespace fma = avx2_fma;
#include "variant_exact_entries.h"

// The small models' count pass (and the posteriors inside it) with the exact
// division compiled for AVX-512 CPUs (exact_quotient_avx2vl.cpp: the same vectors
// and operations, twice the registers); the recursions stay these AVX2 ones. Used
// for the AVX-512 variant only.
struct WideRegisterUpdate : ExactUpdate {
    template <int NF>
    void smallPass(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
                   std::int32_t tBegin, std::int32_t tEnd, double* counts) const {
        avx2vl_fma::countPassSmall(alpha, beta, H, Q, T, NF, tBegin, tEnd, counts, qInRange);
    }
    template <int NF>
    void smallPassWithPosteriors(const double* alpha, const double* beta, const double* H, const double* Q,
                                 std::int32_t T, std::int32_t tBegin, std::int32_t tEnd, double* counts,
                                 double* gamma) const {
        avx2vl_fma::countPassSmallWithPosteriors(alpha, beta, H, Q, T, NF, tBegin, tEnd, counts, gamma, qInRange);
    }
};

}  // namespace avx2
}  // namespace hmm

// Each source including this ends with HMM_ISA_END.
#endif
