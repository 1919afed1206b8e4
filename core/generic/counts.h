// The count pass of one trajectory, by model size: rows in the lanes for models of
// at most 8 states (counts_small.h), by tiles of rows (counts_tiled.h) or with the
// products kept (counts_kept.h) for wider ones. updateRows is the target's division
// (true_division.h, exact_calls.h).
#ifndef HMM_CORE_GENERIC_COUNTS_H
#define HMM_CORE_GENERIC_COUNTS_H

#include "generic/row_blocks.h"
#include "generic/counts_kept.h"
#include "generic/counts_tiled.h"

HMM_TARGET_BEGIN

// Rows [tBegin, tEnd) of one trajectory. a is a local buffer of kRowCapacity doubles.
template <class UpdateRows>
HMM_INLINE void countPass(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
                          std::int32_t N, std::int32_t tBegin, std::int32_t tEnd, double* counts,
                          const UpdateRows& updateRows) {
    if (productsKept(N)) {
        updateRows.keptPass(alpha, beta, H, Q, T, N, tBegin, tEnd, counts);
        return;
    }
    alignas(64) double totals[4 * W];
    std::int32_t t = tBegin;
    for (; tEnd - t >= 4 * W; t += 4 * W) {
        const std::int32_t next = tEnd - (t + 4 * W);
        countTotals<4, false>(alpha, beta, H, Q, T, N, t, W, totals, next < 4 * W ? next : 4 * W);
        updateRows(alpha, beta, H, Q, T, N, t, 4 * W, totals, counts);
    }
    for (; tEnd - t >= W; t += W) {
        countTotals<1, false>(alpha, beta, H, Q, T, N, t, W, totals);
        updateRows(alpha, beta, H, Q, T, N, t, W, totals, counts);
    }
    if (t < tEnd) {
        const int n = static_cast<int>(tEnd - t);
        countTotals<1, true>(alpha, beta, H, Q, T, N, t, n, totals);
        updateRows(alpha, beta, H, Q, T, N, t, n, totals, counts);
    }
}

// Transition counts of one trajectory covering all T rows.
template <class UpdateRows>
inline void transitionCounts(const double* alpha, const double* beta, const double* qst, const double* Q,
                             std::int32_t T, std::int32_t N, double* counts, const UpdateRows& updateRows) {
    if (T < 2) return;
    bySize<1, kSmallMaxStates>(
        N, [&](auto size) __attribute__((always_inline)) {
            constexpr int NF = decltype(size)::value;
            if constexpr (NF > 0) {
                updateRows.template smallPass<NF>(alpha, beta, qst, Q, T, 1, T, counts);
            } else {
                countPass(alpha, beta, qst, Q, T, N, 1, T, counts, updateRows);
            }
        });
}

HMM_TARGET_END

#endif
