// Entry points of the exact-division targets, the only code that divides with fused
// multiply-adds (targets/avx2_fma, avx2vl_fma, avx512_fma); see
// generic/exact_quotient.h for the proof that they return the bits of true
// division. Called only by the targets of the same vectors, which the dispatch
// picks only on CPUs with FMA.
#ifndef HMM_CORE_SIMD_EXACT_DIVISION_H
#define HMM_CORE_SIMD_EXACT_DIVISION_H

#include <cstdint>

namespace hmm {

#define HMM_EXACT_QUOTIENT_ENTRIES \
    /* counts(i, j) += block(i, j) / totals[k] for rows t .. t+rows-1 in order; \
       qInRange: qFactorsInRange(Q, N) */ \
    void countUpdateRows(const double* alpha, const double* beta, const double* H, const double* Q, \
                         std::int32_t T, std::int32_t N, std::int32_t t, int rows, const double* totals, \
                         double* counts, bool qInRange); \
    /* the count pass of rows [tBegin, tEnd) for 1 <= N <= 8, rows in the lanes */ \
    void countPassSmall(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T, \
                        std::int32_t N, std::int32_t tBegin, std::int32_t tEnd, double* counts, bool qInRange); \
    /* the same, with the posteriors of rows [tBegin - 1, tEnd - 1) */ \
    void countPassSmallWithPosteriors(const double* alpha, const double* beta, const double* H, const double* Q, \
                                      std::int32_t T, std::int32_t N, std::int32_t tBegin, std::int32_t tEnd, \
                                      double* counts, double* gamma, bool qInRange); \
    /* the count pass of rows [tBegin, tEnd) with each product computed once (productsKept(N)) */ \
    void countPassKept(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T, \
                       std::int32_t N, std::int32_t tBegin, std::int32_t tEnd, double* counts, bool qInRange); \
    /* whether every element of Q is 0 or within 2^-125 .. 2^125 in magnitude */ \
    bool qFactorsInRange(const double* Q, std::int32_t N); \
    /* gamma = alpha .* beta, rows [tBegin, tEnd) divided by their sums */ \
    void exactPosteriors(const double* alpha, const double* beta, std::int32_t T, std::int32_t N, double* gamma, \
                         std::int32_t tBegin, std::int32_t tEnd); \
    /* the same with the row sums s assigned; false when some s(t) <= 0 (NaN passes) */ \
    bool posteriorsWithSums(const double* alpha, const double* beta, std::int32_t T, std::int32_t N, \
                            double* gamma, double* s, std::int32_t tBegin, std::int32_t tEnd); \
    /* q[n] = x[n] / divisor, for the exactness test */ \
    void quotients(const double* x, std::int32_t n, double divisor, double* q); \
    /* the same by the form for x and divisor nonzero and within 2^-500 .. 2^500 */ \
    void nonzeroQuotients(const double* x, std::int32_t n, double divisor, double* q); \
    /* the same by the form for x 0 or within that range (the divisor within it) */ \
    void rangeKnownQuotients(const double* x, std::int32_t n, double divisor, double* q);

namespace avx2_fma {
HMM_EXACT_QUOTIENT_ENTRIES
}
namespace avx2vl_fma {
HMM_EXACT_QUOTIENT_ENTRIES
// The same two by the 512-bit division of the small models' wide count pass.
void wideQuotients(const double* x, std::int32_t n, double divisor, double* q);
void wideNonzeroQuotients(const double* x, std::int32_t n, double divisor, double* q);
}
namespace avx512_fma {
HMM_EXACT_QUOTIENT_ENTRIES
}

#undef HMM_EXACT_QUOTIENT_ENTRIES

}  // namespace hmm

#endif
