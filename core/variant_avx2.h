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

struct ExactUpdate {
    bool qInRange;
    void operator()(const double* alpha, const double* beta, const double* H, const double* Q,
                    std::int32_t T, std::int32_t N, std::int32_t t, int rows, const double* totals,
                    double* counts) const {
        avx2_fma::countUpdateRows(alpha, beta, H, Q, T, N, t, rows, totals, counts, qInRange);
    }
    template <int NF>
    void smallPass(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
                   std::int32_t tBegin, std::int32_t tEnd, double* counts) const {
        avx2_fma::countPassSmall(alpha, beta, H, Q, T, NF, tBegin, tEnd, counts, qInRange);
    }
};

struct ExactPosteriors {
    void operator()(const double* alpha, const double* beta, std::int32_t T, std::int32_t N, double* gamma,
                    std::int32_t tBegin, std::int32_t tEnd) const {
        avx2_fma::exactPosteriors(alpha, beta, T, N, gamma, tBegin, tEnd);
    }
};

struct RowDivision {
    void operator()(double* gamma, std::int32_t T, std::int32_t N, const double* s) const {
        avx2_fma::divideRowsBySums(gamma, T, N, s);
    }
};

}  // namespace avx2
}  // namespace hmm

// Each source including this ends with HMM_ISA_END.
#endif
