// Multi-trajectory forward-backward. Per trajectory the forward and the backward
// recursions advance together, one row each per step: the two chains are
// independent, so each fills the other's latency.
#ifndef HMM_CORE_GENERIC_MULTI_TRAJECTORY_H
#define HMM_CORE_GENERIC_MULTI_TRAJECTORY_H

#include <math.h>

#include "generic/counts.h"
#include "generic/forward_rows.h"
#include "generic/row_blocks.h"
#include "generic/small_models.h"
#include "generic/wide_rows.h"

HMM_TARGET_BEGIN

// NF: the number of states when fixed at compile time (small models), else 0.
// Trajectories whose alpha and beta together take at most half of L2 (512 KiB) are
// still in cache after their count pass and need no stretches.
constexpr std::int64_t kCachedTrajectoryElements = 1 << 15;

// Rows per stretch of the fused count and posterior passes: about 64 KiB of each of
// alpha, beta and gamma, whole tiles of the count pass.
HMM_INLINE std::int32_t posteriorStretchRows(std::int32_t N) {
    const std::int32_t rows = (8192 / N) / (4 * W) * (4 * W);
    return rows > 4 * W ? rows : 4 * W;
}

template <int NF, class UpdateRows, class Posteriors>
inline void forwardBackwardTrajectories(const double* Q, const double* H, std::int32_t T, std::int32_t anyN,
                                        const double* ends, std::int32_t K, bool countsWanted,
                                        bool posteriorsWanted, double* L, double* counts, double* gamma,
                                        double* alpha, double* beta, double* xi, const UpdateRows& updateRows,
                                        const Posteriors& posteriors) {
    if constexpr (NF > 0 && NF <= W) {
        smallTrajectories<NF>(Q, H, T, ends, K, countsWanted, posteriorsWanted, L, counts, gamma, alpha, beta,
                              updateRows, posteriors);
        (void)xi;
        return;
    }
    const std::int32_t N = NF ? NF : anyN;
    alignas(64) double forwardSums[kRowCapacity];
    alignas(64) double backwardSums[kRowCapacity];
    alignas(64) double stepWeights[kRowCapacity];
    alignas(64) double previous[kRowCapacity];
    alignas(64) double next[kRowCapacity];
    V h[kBlockCapacity];

    // The padding lanes of the row copies are read as whole vectors, never summed.
    for (std::int32_t j = 0; j < kRowCapacity; ++j) previous[j] = next[j] = 0.0;
    double* QT = xi;
    for (std::int32_t i = 0; i < N; ++i) {
        for (std::int32_t j = 0; j < N; ++j) QT[i * N + j] = Q[i + N * j];
    }
    WideRows wide(N <= kRingMaxStates ? N : 1, Q, QT);

    std::int32_t s = 0;
    for (std::int32_t k = 0; k < K; ++k) {
        const auto e = static_cast<std::int32_t>(ends[k]);
        double scale = 0.0;
        for (std::int32_t j = 0; j < N; ++j) scale = scale + H[s + T * j];
        for (std::int32_t j = 0; j < N; ++j) previous[j] = alpha[s + T * j] = H[s + T * j] / scale;
        *L = *L + ::log(scale);

        if (countsWanted) {
            const double uniform = 1.0 / static_cast<double>(N);
            for (std::int32_t j = 0; j < N; ++j) next[j] = beta[(e - 1) + T * j] = uniform;
            if (NF == 0 && N <= kRingMaxStates) {
                for (std::int32_t j = 0; j < N; ++j) {
                    wide.previous[j] = previous[j];
                    wide.next[j] = next[j];
                }
                wideTrajectory(
                    H, T, N, s, e, alpha, beta, wide,
                    [&](std::int32_t, double rowScale)
                        __attribute__((always_inline)) { *L = *L + ::log(rowScale); },
                    [](std::int32_t, double) __attribute__((always_inline)){});
            } else
                for (std::int32_t m = 1; s + m < e; ++m) {
                    double sum;
                    const double rowScale = fusedRows(QT, Q, H, T, N, s + m, e - 1 - m, alpha, beta, forwardSums,
                                                      backwardSums, stepWeights, h, sum, previous, next);
                    *L = *L + ::log(rowScale);
                }
            // Counts and posteriors by stretches of rows: the posteriors of a stretch
            // read the alpha and beta rows that the count pass has just brought into
            // cache, instead of a second pass over the whole trajectory. Counts still
            // take the rows in ascending order.
            const auto countRows = [&](std::int32_t tBegin, std::int32_t tEnd) __attribute__((always_inline)) {
                if constexpr (NF > 0 && NF <= 8) {
                    updateRows.template smallPass<NF>(alpha, beta, H, Q, T, tBegin, tEnd, counts);
                } else {
                    countPass(alpha, beta, H, Q, T, N, tBegin, tEnd, counts, updateRows);
                }
            };
            if (!posteriorsWanted) {
                countRows(s + 1, e);
            } else if (static_cast<std::int64_t>(e - s) * N <= kCachedTrajectoryElements) {
                countRows(s + 1, e);
                posteriors(alpha, beta, T, N, gamma, s, e);
            } else {
                const std::int32_t stretch = posteriorStretchRows(N);
                for (std::int32_t c = s; c < e; c += stretch) {
                    const std::int32_t c1 = e - c > stretch ? c + stretch : e;
                    countRows(c + 1, c1 < e ? c1 + 1 : e);
                    posteriors(alpha, beta, T, N, gamma, c, c1);
                }
            }
        } else if (NF == 0 && N <= kRingMaxStates) {
            for (std::int32_t j = 0; j < N; ++j) wide.previous[j] = previous[j];
            wideForward(
                H, T, N, s, e, alpha, wide, [&](std::int32_t, double rowScale) __attribute__((always_inline)) {
                    *L = *L + ::log(rowScale);
                });
        } else {
            for (std::int32_t t = s + 1; t < e; ++t) {
                *L = *L + ::log(forwardRow(QT, H, T, N, t, alpha, forwardSums, h, previous));
            }
        }
        s = e;
    }

    if (posteriorsWanted && s < T) posteriors(alpha, beta, T, N, gamma, s, T);
}

// The trajectory driver with N fixed for the small models.
template <class UpdateRows, class Posteriors>
inline void forwardBackwardBySize(const double* Q, const double* H, std::int32_t T, std::int32_t N,
                                  const double* ends, std::int32_t K, bool countsWanted, bool posteriorsWanted,
                                  double* L, double* counts, double* gamma, double* alpha, double* beta, double* xi,
                                  const UpdateRows& updateRows, const Posteriors& posteriors) {
    bySize<1, kSmallMaxStates>(
        N, [&](auto size) __attribute__((always_inline)) {
            forwardBackwardTrajectories<decltype(size)::value>(Q, H, T, N, ends, K, countsWanted, posteriorsWanted,
                                                               L, counts, gamma, alpha, beta, xi, updateRows,
                                                               posteriors);
        });
}

HMM_TARGET_END

#endif
