// Baseline x86-64 variant: two doubles per SSE2 vector, true division throughout.
#include <emmintrin.h>

#include <cmath>
#include <cstdint>

#include "kernel_table.h"

namespace hmm {
namespace sse2 {

// With two lanes a partial block is a single element, so a branch on n does the work of the wider
// variants' lane masks.
struct Simd {
    typedef __m128d V;
    static constexpr int W = 2;
    static V zero() { return _mm_setzero_pd(); }
    static V set1(double x) { return _mm_set1_pd(x); }
    static V load(const double* p) { return _mm_loadu_pd(p); }
    // n must be at least 1: any n below 2 still reads p[0], zeroes the upper lane and leaves p[1]
    // unread.
    static V loadn(const double* p, int n) { return n >= 2 ? _mm_loadu_pd(p) : _mm_load_sd(p); }
    static void store(double* p, V v) { _mm_storeu_pd(p, v); }
    static void storen(double* p, V v, int n) {
        if (n >= 2) {
            _mm_storeu_pd(p, v);
        } else {
            // Writes the low lane alone, so p[1] keeps its value.
            _mm_store_sd(p, v);
        }
    }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static V div(V a, V b) { return _mm_div_pd(a, b); }
};

#define HMM_FAST_KERNELS_VARIANT
#include "fast_kernels.h"

namespace {

void multiTrajectory(const double* Q, const double* H, std::int32_t T, std::int32_t N,
                     const double* ends, std::int32_t K, bool countsWanted, bool posteriorsWanted,
                     double* L, double* counts, double* gamma, double* alpha, double* beta,
                     double* xi) {
    // Zeroed afresh on each call and aligned to 64 bytes, more than the 16 a __m128d needs.
    alignas(64) double a[kRowCapacity] = {};
    forwardBackwardTrajectories(Q, H, T, N, ends, K, countsWanted, posteriorsWanted, L, counts,
                                gamma, alpha, beta, xi, TrueDivisionUpdate{a});
}

}  // namespace

extern const KernelTable kTable;
// The fields are positional: the variant, its label, then the entry point, whose parameter list
// must match the one KernelTable declares.
const KernelTable kTable = {Variant::Baseline, "sse2", multiTrajectory};

}  // namespace sse2
}  // namespace hmm
