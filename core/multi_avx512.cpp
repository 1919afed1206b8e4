// AVX-512 variant: eight doubles per vector. Built with -mavx512f, with
// contraction off: no fused multiply-add is emitted here; the exact divisions come
// from exact_quotient_avx512.cpp.
#include <immintrin.h>
#include <math.h>

#include <cstdint>

#include "exact_quotient_entries.h"
#include "kernel_table.h"

namespace hmm {
namespace avx512 {

#include "simd_avx512.h"
typedef Avx512Ops Simd;

#define HMM_FAST_KERNELS_VARIANT
#include "fast_kernels.h"

namespace {

struct ExactUpdate {
    double* a;
    bool qInRange;
    void operator()(const double* alpha, const double* beta, const double* H, const double* Q,
                    std::int32_t T, std::int32_t N, std::int32_t t, int rows, const double* totals,
                    double* counts) const {
        avx512_fma::countUpdateRows(alpha, beta, H, Q, T, N, t, rows, totals, counts, a, qInRange);
    }
};

struct ExactPosteriors {
    void operator()(const double* alpha, const double* beta, std::int32_t T, std::int32_t N,
                    double* gamma) const {
        avx512_fma::exactPosteriors(alpha, beta, T, N, gamma);
    }
};

void multiTrajectory(const double* Q, const double* H, std::int32_t T, std::int32_t N,
                     const double* ends, std::int32_t K, bool countsWanted, bool posteriorsWanted,
                     double* L, double* counts, double* gamma, double* alpha, double* beta,
                     double* xi) {
    alignas(64) double a[kRowCapacity] = {};
    forwardBackwardBySize(Q, H, T, N, ends, K, countsWanted, posteriorsWanted, L, counts,
                                gamma, alpha, beta, xi, ExactUpdate{a, countsWanted && avx512_fma::qFactorsInRange(Q, N)},
                          ExactPosteriors{});
}

}  // namespace

extern const KernelTable kTable;
const KernelTable kTable = {Variant::Avx512, "avx512", multiTrajectory, avx512_fma::quotients};

}  // namespace avx512
}  // namespace hmm
