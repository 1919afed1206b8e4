// Baseline x86-64 variant: two doubles per SSE2 vector, true division throughout.
#include <emmintrin.h>
#include <math.h>

#include <cstdint>

#include "kernel_table.h"

namespace hmm {
namespace sse2 {

#include "simd_sse2.h"
typedef Sse2Ops Simd;

#define HMM_FAST_KERNELS_VARIANT
#include "fast_kernels.h"

namespace {

void multiTrajectory(const double* Q, const double* H, std::int32_t T, std::int32_t N,
                     const double* ends, std::int32_t K, bool countsWanted, bool posteriorsWanted,
                     double* L, double* counts, double* gamma, double* alpha, double* beta,
                     double* xi) {
    // Neither policy takes a flag from a range test on Q, since both divide truly instead of
    // relying on factors being in range.
    forwardBackwardBySize(Q, H, T, N, ends, K, countsWanted, posteriorsWanted, L, counts,
                                gamma, alpha, beta, xi, TrueDivisionUpdate{}, TrueDivisionPosteriors{});
}

// Each q[k] depends on x[k] alone, so q may be x itself. With n <= 0 nothing is written; x = {1,
// 3} and divisor 4 give {0.25, 0.75}.
void quotients(const double* x, std::int32_t n, double divisor, double* q) {
    for (std::int32_t k = 0; k < n; ++k) q[k] = x[k] / divisor;
}

}  // namespace

// Gives the const table external linkage, which it would otherwise lack.
extern const KernelTable kTable;
const KernelTable kTable = {Variant::Baseline, "sse2", multiTrajectory, quotients};

}  // namespace sse2
}  // namespace hmm
