// AVX-512 variant: eight doubles per vector, masked loads and stores for the
// partial blocks. Built with -mavx512f, which does not enable contraction: with
// -ffp-contract=off no fused multiply-add is emitted in this file.
#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "kernel_table.h"

namespace hmm {
namespace avx512 {

struct Simd {
    typedef __m512d V;
    static constexpr int W = 8;
    static __mmask8 laneMask(int n) { return static_cast<__mmask8>((1u << n) - 1u); }
    static V zero() { return _mm512_setzero_pd(); }
    static V set1(double x) { return _mm512_set1_pd(x); }
    static V load(const double* p) { return _mm512_loadu_pd(p); }
    static V loadn(const double* p, int n) { return _mm512_maskz_loadu_pd(laneMask(n), p); }
    static void store(double* p, V v) { _mm512_storeu_pd(p, v); }
    static void storen(double* p, V v, int n) { _mm512_mask_storeu_pd(p, laneMask(n), v); }
    static V add(V a, V b) { return _mm512_add_pd(a, b); }
    static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static V div(V a, V b) { return _mm512_div_pd(a, b); }
};

#define HMM_FAST_KERNELS_VARIANT
#include "fast_kernels.h"

namespace {

void multiTrajectory(const double* Q, const double* H, std::int32_t T, std::int32_t N,
                     const double* ends, std::int32_t K, bool countsWanted, bool posteriorsWanted,
                     double* L, double* counts, double* gamma, double* alpha, double* beta,
                     double* xi) {
    alignas(64) double a[kRowCapacity] = {};
    forwardBackwardTrajectories(Q, H, T, N, ends, K, countsWanted, posteriorsWanted, L, counts,
                                gamma, alpha, beta, xi, TrueDivisionUpdate{a});
}

}  // namespace

extern const KernelTable kTable;
const KernelTable kTable = {Variant::Avx512, "avx512", multiTrajectory};

}  // namespace avx512
}  // namespace hmm
