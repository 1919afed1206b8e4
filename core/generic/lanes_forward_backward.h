// Multi-trajectory forward-backward in the lane layout (lanes.h): the scaled
// forward and backward recursions of many short trajectories, one trajectory per
// lane, for models of 1 to 8 states: the lane entry of the group
// (dispatch/targets.h), beside the row layout's (multi_entries.h).
//
// The two results that cross trajectories keep their order: L takes one log per
// row in ascending row order (trajectories lie back to back, so that is trajectory
// after trajectory), and counts take each trajectory's steps in order, trajectory
// after trajectory. So the trajectories go in waves of consecutive ones: the
// forward lanes of a wave first, each row's scale kept in column 0 of beta (not yet
// written), then L takes the wave's logs in row order, then the backward lanes
// overwrite beta, then the count pass (rows in the lanes, as the row layout's) and
// the posteriors run trajectory by trajectory while the wave's rows are in cache.
// Without the counts, column 0 of beta gets its zero fill back after the logs.
#ifndef HMM_CORE_GENERIC_LANES_FORWARD_BACKWARD_H
#define HMM_CORE_GENERIC_LANES_FORWARD_BACKWARD_H

#include <math.h>

#include "generic/lanes.h"
#include "generic/multi_entries.h"

HMM_TARGET_BEGIN

// A wave holds at least as many trajectories as lanes and otherwise about this many
// elements of each state matrix (512 KiB), so that its rows of H, alpha, beta and
// gamma stay in the outer caches between the passes.
constexpr std::int64_t kWaveElements = 1 << 16;

template <int NF>
struct LaneForwardBackward {
    V q[NF][NF];  // set1(Q(i, j))

    explicit LaneForwardBackward(const double* Q) {
        for (int i = 0; i < NF; ++i) {
            for (int j = 0; j < NF; ++j) q[i][j] = Simd::set1(Q[i + NF * j]);
        }
    }

    // The next normalised forward row of every lane from the previous one (a) and
    // the emissions h: alpha(t, j) = sum over ascending i of (alpha(t-1, i) * Q(i, j)) *
    // H(t, j) onto the zero fill, divided by the row sum. The sum's first term needs no
    // addition to +0.0: a sum accumulated from +0.0 is never -0.0 (accumulatedLaneSum).
    HMM_INLINE void forward(V (&a)[NF], const V (&h)[NF], V& scale) const {
        V acc[NF];
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) acc[j] = Simd::zero();
        HMM_UNROLL
        for (int i = 0; i < NF; ++i) {
            HMM_UNROLL
            for (int j = 0; j < NF; ++j) acc[j] = Simd::add(acc[j], Simd::mul(Simd::mul(a[i], q[i][j]), h[j]));
        }
        V s = acc[0];
        HMM_UNROLL
        for (int j = 1; j < NF; ++j) s = Simd::add(s, acc[j]);
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) a[j] = Simd::div(acc[j], s);
        scale = s;
    }

    // The next normalised backward row (t) from row t + 1 (b) and H(t + 1, ·):
    // beta(t, i) = sum over ascending j of (beta(t+1, j) * H(t+1, j)) * Q(i, j), divided
    // by the row sum.
    HMM_INLINE void backward(V (&b)[NF], const V (&hNext)[NF]) const {
        V c[NF], acc[NF];
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) c[j] = Simd::mul(b[j], hNext[j]);
        HMM_UNROLL
        for (int i = 0; i < NF; ++i) acc[i] = Simd::zero();
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) {
            HMM_UNROLL
            for (int i = 0; i < NF; ++i) acc[i] = Simd::add(acc[i], Simd::mul(c[j], q[i][j]));
        }
        V s = acc[0];
        HMM_UNROLL
        for (int i = 1; i < NF; ++i) s = Simd::add(s, acc[i]);
        HMM_UNROLL
        for (int i = 0; i < NF; ++i) b[i] = Simd::div(acc[i], s);
    }
};

// Forward rows of the trajectories of the queue: alpha, and each row's scale in
// scales[t]. A trajectory's first row is its emission row over its sum, here in
// scalar code when the trajectory enters a lane; one-row trajectories end there.
template <int NF>
inline void laneForwardPass(const LaneForwardBackward<NF>& model, const double* H, std::int32_t T,
                            TrajectoryQueue queue, double* alpha, double* scales) {
    constexpr int G = laneGroups(NF);
    alignas(64) double state[G * NF][W];
    std::int32_t row[G * W], end[G * W];
    const auto enter = [&](int l) {
        std::int32_t s, e;
        while (queue.take(s, e)) {
            prefetchTrajectoryStart(H, T, NF, queue, false);
            prefetchTrajectoryStart(alpha, T, NF, queue, true);
            double scale = 0.0;
            for (int j = 0; j < NF; ++j) scale = scale + H[s + T * j];
            for (int j = 0; j < NF; ++j) alpha[s + T * j] = H[s + T * j] / scale;
            scales[s] = scale;
            if (e - s > 1) {
                row[l] = s + 1;
                end[l] = e;
                for (int j = 0; j < NF; ++j) laneCell(state, NF, l, j) = alpha[s + T * j];
                return;
            }
        }
        row[l] = end[l] = 0;
        for (int j = 0; j < NF; ++j) laneCell(state, NF, l, j) = 0.0;
    };
    for (int l = 0; l < G * W; ++l) enter(l);
    for (;;) {
        int n[G * W];
        bool any = false;
        for (int l = 0; l < G * W; ++l) {
            const std::int32_t left = end[l] - row[l];
            n[l] = left < W ? static_cast<int>(left) : W;
            any = any || n[l] > 0;
            prefetchLaneRows(H, T, NF, row[l], end[l]);
            prefetchLaneRowsForWrite(alpha, T, NF, row[l], end[l]);
            prefetchLaneRowsForWrite(scales, T, 1, row[l], end[l]);
        }
        if (!any) break;
        runLaneBlock(
            n, G * W, [&](auto full) __attribute__((always_inline)) {
                constexpr bool FULL = decltype(full)::value;
                V h[G][NF][W], out[G][NF][W], sc[G][W];
                V a[G][NF];
                HMM_UNROLL
                for (int g = 0; g < G; ++g) {
                    HMM_UNROLL
                    for (int j = 0; j < NF; ++j) {
                        loadLaneRows<FULL>(H + T * j, row + g * W, n + g * W, h[g][j]);
                        a[g][j] = Simd::load(state[g * NF + j]);
                    }
                }
                HMM_UNROLL
                for (int u = 0; u < W; ++u) {
                    HMM_UNROLL
                    for (int g = 0; g < G; ++g) {
                        V hu[NF];
                        HMM_UNROLL
                        for (int j = 0; j < NF; ++j) hu[j] = h[g][j][u];
                        model.forward(a[g], hu, sc[g][u]);
                        HMM_UNROLL
                        for (int j = 0; j < NF; ++j) out[g][j][u] = a[g][j];
                    }
                }
                HMM_UNROLL
                for (int g = 0; g < G; ++g) {
                    HMM_UNROLL
                    for (int j = 0; j < NF; ++j) {
                        storeLaneRows<FULL>(out[g][j], alpha + T * j, row + g * W, n + g * W);
                        Simd::store(state[g * NF + j], a[g][j]);
                    }
                    storeLaneRows<FULL>(sc[g], scales, row + g * W, n + g * W);
                }
            });
        for (int l = 0; l < G * W; ++l) {
            row[l] += n[l];
            if (n[l] > 0 && row[l] == end[l]) enter(l);
        }
    }
}

// Backward rows of the trajectories of the queue, each from its uniform last row.
template <int NF>
inline void laneBackwardPass(const LaneForwardBackward<NF>& model, const double* H, std::int32_t T,
                             TrajectoryQueue queue, double* beta) {
    constexpr int G = laneGroups(NF);
    alignas(64) double state[G * NF][W];
    std::int32_t top[G * W], low[G * W];
    const double uniform = 1.0 / static_cast<double>(NF);
    const auto enter = [&](int l) {
        std::int32_t s, e;
        while (queue.take(s, e)) {
            for (int j = 0; j < NF; ++j) beta[(e - 1) + T * j] = uniform;
            if (e - s > 1) {
                top[l] = e - 2;
                low[l] = s;
                for (int j = 0; j < NF; ++j) laneCell(state, NF, l, j) = uniform;
                return;
            }
        }
        top[l] = -1;
        low[l] = 0;
        for (int j = 0; j < NF; ++j) laneCell(state, NF, l, j) = 0.0;
    };
    for (int l = 0; l < G * W; ++l) enter(l);
    for (;;) {
        int n[G * W];
        std::int32_t above[G * W];  // the window of H: rows above[l] - (W-1) .. above[l]
        bool any = false;
        for (int l = 0; l < G * W; ++l) {
            const std::int32_t left = top[l] - low[l] + 1;
            n[l] = left < W ? static_cast<int>(left) : W;
            above[l] = top[l] + 1;
            any = any || n[l] > 0;
            prefetchLaneRowsDown(H, T, NF, top[l], low[l]);
            prefetchLaneRowsDownForWrite(beta, T, NF, top[l], low[l]);
        }
        if (!any) break;
        runLaneBlock(
            n, G * W, [&](auto full) __attribute__((always_inline)) {
                constexpr bool FULL = decltype(full)::value;
                V h[G][NF][W], out[G][NF][W];
                V b[G][NF];
                HMM_UNROLL
                for (int g = 0; g < G; ++g) {
                    HMM_UNROLL
                    for (int j = 0; j < NF; ++j) {
                        loadLaneRowsDown<FULL>(H + T * j, above + g * W, n + g * W, h[g][j]);
                        b[g][j] = Simd::load(state[g * NF + j]);
                    }
                }
                // Step u computes row top - u from row top - u + 1, whose emissions are
                // vector W-1-u of the window; the row goes to vector W-1-u of the window
                // that ends at top.
                HMM_UNROLL
                for (int u = 0; u < W; ++u) {
                    HMM_UNROLL
                    for (int g = 0; g < G; ++g) {
                        V hu[NF];
                        HMM_UNROLL
                        for (int j = 0; j < NF; ++j) hu[j] = h[g][j][W - 1 - u];
                        model.backward(b[g], hu);
                        HMM_UNROLL
                        for (int j = 0; j < NF; ++j) out[g][j][W - 1 - u] = b[g][j];
                    }
                }
                HMM_UNROLL
                for (int g = 0; g < G; ++g) {
                    HMM_UNROLL
                    for (int j = 0; j < NF; ++j) {
                        storeLaneRowsDown<FULL>(out[g][j], beta + T * j, top + g * W, n + g * W);
                        Simd::store(state[g * NF + j], b[g][j]);
                    }
                }
            });
        for (int l = 0; l < G * W; ++l) {
            top[l] -= n[l];
            if (n[l] > 0 && top[l] < low[l]) enter(l);
        }
    }
}

template <int NF, class UpdateRows, class Posteriors>
inline void laneTrajectories(const double* Q, const double* H, std::int32_t T, const double* ends, std::int32_t K,
                             bool countsWanted, bool posteriorsWanted, double* L, double* counts, double* gamma,
                             double* alpha, double* beta, const UpdateRows& updateRows,
                             const Posteriors& posteriors) {
    const LaneForwardBackward<NF> model(Q);
    std::int32_t k = 0, s = 0;
    while (k < K) {
        // The wave: trajectories k .. k1-1, rows s .. e-1.
        std::int32_t k1 = k + 1;
        std::int32_t e = static_cast<std::int32_t>(ends[k]);
        while (k1 < K) {
            const auto next = static_cast<std::int32_t>(ends[k1]);
            const bool filled = k1 - k >= laneGroups(NF) * W;
            if (filled && static_cast<std::int64_t>(next - s) * NF > kWaveElements) break;
            e = next;
            ++k1;
        }
        const TrajectoryQueue queue{ends, k, k1, s};
        laneForwardPass<NF>(model, H, T, queue, alpha, beta);
        for (std::int32_t t = s; t < e; ++t) *L = *L + ::log(beta[t]);
        if (!countsWanted) {
            for (std::int32_t t = s; t < e; ++t) beta[t] = 0.0;
        } else {
            laneBackwardPass<NF>(model, H, T, queue, beta);
            std::int32_t b = s;
            for (std::int32_t kk = k; kk < k1; ++kk) {
                const auto ek = static_cast<std::int32_t>(ends[kk]);
                if (posteriorsWanted) {
                    updateRows.template smallPassWithPosteriors<NF>(alpha, beta, H, Q, T, b + 1, ek, counts, gamma);
                    posteriors(alpha, beta, T, NF, gamma, ek - 1, ek);
                } else {
                    updateRows.template smallPass<NF>(alpha, beta, H, Q, T, b + 1, ek, counts);
                }
                b = ek;
            }
        }
        k = k1;
        s = e;
    }
    if (posteriorsWanted && s < T) posteriors(alpha, beta, T, NF, gamma, s, T);
}

// The lane entry: models of 1 to 8 states; any other size takes the row layout's.
void multiTrajectoryLanes(const double* Q, const double* H, std::int32_t T, std::int32_t N, const double* ends,
                          std::int32_t K, bool countsWanted, bool posteriorsWanted, double* L, double* counts,
                          double* gamma, double* alpha, double* beta, double* xi) {
    const auto update = countUpdate(countsWanted, Q, N);
    bySize<1, kSmallMaxStates>(
        N, [&](auto size) __attribute__((always_inline)) {
            constexpr int NF = decltype(size)::value;
            if constexpr (NF > 0) {
                laneTrajectories<NF>(Q, H, T, ends, K, countsWanted, posteriorsWanted, L, counts, gamma, alpha,
                                     beta, update, Posteriors{});
            } else {
                multiTrajectoryForwardBackward(Q, H, T, N, ends, K, countsWanted, posteriorsWanted, L, counts,
                                               gamma, alpha, beta, xi);
            }
        });
}

HMM_TARGET_END

#endif
