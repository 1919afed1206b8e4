// AVX2 variant: four doubles per vector. Built with -mavx2 alone: the compiler
// never emits a fused multiply-add here.
#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "kernel_table.h"

namespace hmm {
namespace avx2 {

struct Simd {
    typedef __m256d V;
    static constexpr int W = 4;
    // Lane i is kept when n > i: n = 3 sets lanes 0 to 2 and clears lane 3, and n of 4 or more
    // keeps the full vector.
    static __m256i laneMask(int n) {
        return _mm256_cmpgt_epi64(_mm256_set1_epi64x(n), _mm256_setr_epi64x(0, 1, 2, 3));
    }
    static V zero() { return _mm256_setzero_pd(); }
    static V set1(double x) { return _mm256_set1_pd(x); }
    static V load(const double* p) { return _mm256_loadu_pd(p); }
    // Lanes outside the mask become zero and their memory is not read, so a partial block may stop
    // at the end of an array.
    static V loadn(const double* p, int n) { return _mm256_maskload_pd(p, laneMask(n)); }
    static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
    // Elements past the first n keep their old values in memory.
    static void storen(double* p, V v, int n) { _mm256_maskstore_pd(p, laneMask(n), v); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V div(V a, V b) { return _mm256_div_pd(a, b); }
};

#define HMM_FAST_KERNELS_VARIANT
#include "fast_kernels.h"

namespace {

void multiTrajectory(const double* Q, const double* H, std::int32_t T, std::int32_t N,
                     const double* ends, std::int32_t K, bool countsWanted, bool posteriorsWanted,
                     double* L, double* counts, double* gamma, double* alpha, double* beta,
                     double* xi) {
    // The buffer lives on this call's stack, so concurrent calls do not share it; the update built
    // from it must not outlive this function.
    alignas(64) double a[kRowCapacity] = {};
    forwardBackwardTrajectories(Q, H, T, N, ends, K, countsWanted, posteriorsWanted, L, counts,
                                gamma, alpha, beta, xi, TrueDivisionUpdate{a});
}

}  // namespace

// Without this declaration the const table would have internal linkage, and no other source could
// link to it.
extern const KernelTable kTable;
const KernelTable kTable = {Variant::Avx2, "avx2", multiTrajectory};

}  // namespace avx2
}  // namespace hmm
