// The count update, posteriors and row division of a target with fused
// multiply-adds: its fast kernels call the exact division compiled in the
// target's own division target, the namespace that its begin.h names as
// HMM_EXACT_DIVISION.
#ifndef HMM_CORE_GENERIC_EXACT_CALLS_H
#define HMM_CORE_GENERIC_EXACT_CALLS_H

#ifndef HMM_EXACT_DIVISION
#error "exact_calls.h is included by the targets with an exact division only"
#endif

#include "generic/row_blocks.h"
#include "simd/exact_division.h"

HMM_TARGET_BEGIN

namespace fma = HMM_EXACT_DIVISION;

struct ExactUpdate {
    bool qInRange;
    void operator()(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
                    std::int32_t N, std::int32_t t, int rows, const double* totals, double* counts) const {
        fma::countUpdateRows(alpha, beta, H, Q, T, N, t, rows, totals, counts, qInRange);
    }
    template <int NF>
    void smallPass(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
                   std::int32_t tBegin, std::int32_t tEnd, double* counts) const {
        fma::countPassSmall(alpha, beta, H, Q, T, NF, tBegin, tEnd, counts, qInRange);
    }
    template <int NF>
    void smallPassWithPosteriors(const double* alpha, const double* beta, const double* H, const double* Q,
                                 std::int32_t T, std::int32_t tBegin, std::int32_t tEnd, double* counts,
                                 double* gamma) const {
        fma::countPassSmallWithPosteriors(alpha, beta, H, Q, T, NF, tBegin, tEnd, counts, gamma, qInRange);
    }
    void keptPass(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
                  std::int32_t N, std::int32_t tBegin, std::int32_t tEnd, double* counts) const {
        fma::countPassKept(alpha, beta, H, Q, T, N, tBegin, tEnd, counts, qInRange);
    }
};

struct ExactPosteriors {
    void operator()(const double* alpha, const double* beta, std::int32_t T, std::int32_t N, double* gamma,
                    std::int32_t tBegin, std::int32_t tEnd) const {
        fma::exactPosteriors(alpha, beta, T, N, gamma, tBegin, tEnd);
    }
};

struct ExactPosteriorsWithSums {
    bool operator()(const double* alpha, const double* beta, std::int32_t T, std::int32_t N, double* gamma,
                    double* s, std::int32_t tBegin, std::int32_t tEnd) const {
        return fma::posteriorsWithSums(alpha, beta, T, N, gamma, s, tBegin, tEnd);
    }
};

// The names the group entries (multi_entries.h, single_entries.h) take them by.
// Q's range is judged only where counts are wanted.
typedef ExactPosteriors Posteriors;
typedef ExactPosteriorsWithSums PosteriorsWithSums;
inline ExactUpdate countUpdate(bool countsWanted, const double* Q, std::int32_t N) {
    return ExactUpdate{countsWanted && fma::qFactorsInRange(Q, N)};
}

HMM_TARGET_END

#endif
