// AVX-512 variant: eight doubles per vector. AVX-512F is enabled, and with
// contraction off no fused multiply-add is emitted here; the exact divisions come
// from exact_quotient_avx512.cpp.
// Shared by the sources of this variant, one per group of kernels.
#ifndef HMM_CORE_VARIANT_AVX512_H
#define HMM_CORE_VARIANT_AVX512_H
// GCC 12's own AVX-512 headers trip -Wmaybe-uninitialized in the 256-bit
// insert/extract intrinsics (their undefined pass-through operand).
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#include <math.h>

#include <cstdint>

#include "exact_quotient_entries.h"
#include "isa_target.h"
#include "kernel_table.h"

HMM_ISA_BEGIN("avx512f")

namespace hmm {
namespace avx512 {

#include "simd_avx512.h"
typedef Avx512Ops Simd;

#define HMM_FAST_KERNELS_VARIANT
#include "fast_kernels.h"

struct ExactUpdate {
    bool qInRange;
    void operator()(const double* alpha, const double* beta, const double* H, const double* Q,
                    std::int32_t T, std::int32_t N, std::int32_t t, int rows, const double* totals,
                    double* counts) const {
        avx512_fma::countUpdateRows(alpha, beta, H, Q, T, N, t, rows, totals, counts, qInRange);
    }
    template <int NF>
    void smallPass(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
                   std::int32_t tBegin, std::int32_t tEnd, double* counts) const {
        avx512_fma::countPassSmall(alpha, beta, H, Q, T, NF, tBegin, tEnd, counts, qInRange);
    }
};

struct ExactPosteriors {
    void operator()(const double* alpha, const double* beta, std::int32_t T, std::int32_t N, double* gamma,
                    std::int32_t tBegin, std::int32_t tEnd) const {
        avx512_fma::exactPosteriors(alpha, beta, T, N, gamma, tBegin, tEnd);
    }
};

struct RowDivision {
    void operator()(double* gamma, std::int32_t T, std::int32_t N, const double* s) const {
        avx512_fma::divideRowsBySums(gamma, T, N, s);
    }
};

}  // namespace avx512
}  // namespace hmm

// Each source including this ends with HMM_ISA_END.
#endif
