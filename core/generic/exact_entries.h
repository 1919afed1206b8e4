// The kernel group of the exact-division targets (targets/*_fma): the entry points
// of simd/exact_division.h, the same for every such target, in its region with
// fused multiply-adds.
#ifndef HMM_CORE_GENERIC_EXACT_ENTRIES_H
#define HMM_CORE_GENERIC_EXACT_ENTRIES_H

#ifndef HMM_FMA_REGION
#error "exact_entries.h is included by the exact-division targets only"
#endif

#include "generic/exact_passes.h"
#include "generic/row_blocks.h"
#include "simd/exact_division.h"

// Entry points that pass whole matrices to the inline passes and divide plain arrays by a single
// divisor. A caller gets the judgement of Q once from qFactorsInRange and hands it to the count
// functions as qInRange, which decides whether a block may skip the lane checks. The array
// divisions share one loop, whole vectors and then a partial one, and differ in what the caller
// guarantees about x.
HMM_TARGET_BEGIN

void countUpdateRows(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
                     std::int32_t N, std::int32_t t, int rows, const double* totals, double* counts,
                     bool qInRange) {
    // totals[k] belongs to row t + k, whose alpha factors come from row t + k - 1, so t must be at
    // least 1.
    exactCountUpdate(alpha, beta, H, Q, T, N, t, rows, totals, counts, qInRange);
}

void countPassKept(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
                   std::int32_t N, std::int32_t tBegin, std::int32_t tEnd, double* counts, bool qInRange) {
    exactCountPassKept(alpha, beta, H, Q, T, N, tBegin, tEnd, counts, qInRange);
}

void countPassSmall(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
                    std::int32_t N, std::int32_t tBegin, std::int32_t tEnd, double* counts, bool qInRange) {
    // Quotients are added to what counts already holds; an N without a fixed-size kernel leaves
    // counts unchanged.
    exactCountPassSmall(alpha, beta, H, Q, T, N, tBegin, tEnd, counts, qInRange);
}

void countPassSmallWithPosteriors(const double* alpha, const double* beta, const double* H, const double* Q,
                                  std::int32_t T, std::int32_t N, std::int32_t tBegin, std::int32_t tEnd,
                                  double* counts, double* gamma, bool qInRange) {
    // Posteriors lag the counts by one row: tBegin = 1 and tEnd = T fill gamma rows 0 to T-2, not
    // the last.
    exactCountPassSmallWithPosteriors(alpha, beta, H, Q, T, N, tBegin, tEnd, counts, gamma, qInRange);
}

bool qFactorsInRange(const double* Q, std::int32_t N) { return factorsInRange(Q, 1, N * N); }

void exactPosteriors(const double* alpha, const double* beta, std::int32_t T, std::int32_t N, double* gamma,
                     std::int32_t tBegin, std::int32_t tEnd) {
    exactPosteriorPass(alpha, beta, T, N, gamma, tBegin, tEnd);
}

bool posteriorsWithSums(const double* alpha, const double* beta, std::int32_t T, std::int32_t N, double* gamma,
                        double* s, std::int32_t tBegin, std::int32_t tEnd) {
    // The ninth argument selects the generic overload; without it this function would call itself.
    return posteriorsWithSums(alpha, beta, T, N, gamma, s, tBegin, tEnd, MakeExactRowQuotient{});
}

void quotients(const double* x, std::int32_t n, double divisor, double* q) {
    const ExactQuotient quotient(divisor);
    std::int32_t k = 0;
    for (; n - k >= W; k += W) Simd::store(q + k, quotient(Simd::load(x + k)));
    // With W = 4 and n = 10, two whole vectors leave k = 8 and this stores the last two quotients.
    if (k < n) Simd::storen(q + k, quotient(Simd::loadn(x + k, static_cast<int>(n - k))), static_cast<int>(n - k));
}

void nonzeroQuotients(const double* x, std::int32_t n, double divisor, double* q) {
    const ExactQuotient d(divisor);
    std::int32_t k = 0;
    // The divisor's range is not tested here, so the caller must ensure it as well as nonzero x.
    for (; n - k >= W; k += W) Simd::store(q + k, nonzeroQuotient(Simd::load(x + k), d.b, d.y, d.ylo));
    if (k < n) {
        const int m = static_cast<int>(n - k);
        Simd::storen(q + k, nonzeroQuotient(Simd::loadn(x + k, m), d.b, d.y, d.ylo),
                     m);  // padding lanes not stored
    }
}

void rangeKnownQuotients(const double* x, std::int32_t n, double divisor, double* q) {
    const ExactQuotient d(divisor);
    std::int32_t k = 0;
    // Unlike nonzeroQuotients, zeros in x are allowed.
    for (; n - k >= W; k += W) Simd::store(q + k, rangeKnownQuotient(Simd::load(x + k), d.b, d.y, d.ylo));
    if (k < n) {
        const int m = static_cast<int>(n - k);
        Simd::storen(q + k, rangeKnownQuotient(Simd::loadn(x + k, m), d.b, d.y, d.ylo), m);
    }
}

HMM_TARGET_END

#endif
