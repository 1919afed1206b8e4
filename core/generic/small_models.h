// Models of at most W states: a row is one vector and stays in a register from
// one step to the next; Q's rows (forward) and columns (backward) are loaded once
// per call. Lanes at and beyond N carry junk that is never summed nor stored.
#ifndef HMM_CORE_GENERIC_SMALL_MODELS_H
#define HMM_CORE_GENERIC_SMALL_MODELS_H

#include <math.h>

#include "generic/row_blocks.h"

HMM_TARGET_BEGIN

template <int NF>
HMM_INLINE double laneSum(V v) {
    double sum = 0.0;
    HMM_UNROLL
    for (int l = 0; l < NF; ++l) sum = sum + v[l];
    return sum;
}

// The lane sum of a row accumulated from +0.0 by the recursions below. Such a lane
// is never -0.0 (in the default rounding, x + y is -0.0 only when both are, and
// +0.0 + -0.0 is +0.0) nor a signalling NaN (no arithmetic result is), so the
// sum's own first addition, +0.0 + lane 0, would return lane 0 unchanged: it is
// left out, one addition fewer on the row-to-row chain.
template <int NF>
HMM_INLINE double accumulatedLaneSum(V v) {
    double sum = v[0];
    HMM_UNROLL
    for (int l = 1; l < NF; ++l) sum = sum + v[l];
    return sum;
}

template <int NF>
struct SmallModel {
    V toRow[NF];    // Q(i, ·) for each source state i
    V fromCol[NF];  // Q(·, j) for each target state j

    explicit SmallModel(const double* Q) {
        HMM_UNROLL
        for (int i = 0; i < NF; ++i) toRow[i] = gatherStrided(Q + i, NF, NF);
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) fromCol[j] = Simd::loadn(Q + NF * j, NF);
    }

    // alpha(t, ·) from the normalised previous row; returns the scale.
    HMM_INLINE V forward(V previous, V h, double& scale) const {
        V acc = Simd::zero();
        HMM_UNROLL
        for (int i = 0; i < NF; ++i) {
            acc = Simd::add(acc, Simd::mul(Simd::mul(Simd::set1(previous[i]), toRow[i]), h));
        }
        scale = accumulatedLaneSum<NF>(acc);
        return Simd::div(acc, Simd::set1(scale));
    }

    // beta(t, ·) from the normalised next row and H(t + 1, ·); sum: its row sum.
    HMM_INLINE V backward(V next, V hNext, double& sum) const {
        const V c = Simd::mul(next, hNext);
        V acc = Simd::zero();
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) acc = Simd::add(acc, Simd::mul(Simd::set1(c[j]), fromCol[j]));
        sum = accumulatedLaneSum<NF>(acc);
        return Simd::div(acc, Simd::set1(sum));
    }
};

// The first row of a trajectory from s: alpha(s, ·) = H(s, ·) / its sum; returns
// the normalised row, the sum in first.
template <int NF>
HMM_INLINE V smallFirstRow(const double* H, std::int32_t T, std::int32_t s, double* alpha, double& first) {
    const V h0 = gatherStrided(H + s, T, NF);
    first = laneSum<NF>(h0);
    const V a = Simd::div(h0, Simd::set1(first));
    scatterStrided(alpha + s, T, NF, a);
    return a;
}

// Step m of the trajectory [s, e): forward row s+m from a, backward row e-1-m from b
// (both replaced by the new rows, which also go into the matrices); the row's scale
// and the backward row sum into scale and sum.
template <int NF>
HMM_INLINE void smallStep(const SmallModel<NF>& model, const double* H, std::int32_t T, std::int32_t s,
                          std::int32_t e, std::int32_t m, V& a, V& b, double& scale, double& sum, double* alpha,
                          double* beta) {
    const std::int32_t tf = s + m, tb = e - 1 - m;
    a = model.forward(a, gatherStrided(H + tf, T, NF), scale);
    b = model.backward(b, gatherStrided(H + (tb + 1), T, NF), sum);
    scatterStrided(alpha + tf, T, NF, a);
    scatterStrided(beta + tb, T, NF, b);
}

// Rows of one trajectory whose scales wait for their logarithms together: log is a
// call, which clobbers every vector register, so a call after every row would send
// each row of the recursions through memory (a store and its reload on the
// row-to-row chain); a call only after every kLogBatch rows keeps the rows between
// in registers, and the calls still overlap the next rows' chain.
constexpr int kLogBatch = 4;

// How many rows of each trajectory of a pair (below) may wait for their logarithms:
// two local buffers of this many doubles.
constexpr std::int32_t kPairRows = kRowsPairedMaxRows;

// L's terms of a pair (below) while its recursions run: rows from .. to-1 of both
// trajectories, within the rows they have in common. The first trajectory's logs go
// into L at once; the second's wait in place of their scales, since L takes them only
// after all of the first's.
HMM_INLINE void pairLogs(double* L, const double* scales0, double* scales1, std::int32_t from, std::int32_t to) {
    for (std::int32_t r = from; r < to; ++r) {
        *L = *L + ::log(scales0[r]);
        scales1[r] = ::log(scales1[r]);
    }
}

// The rest of L's terms once both recursions have ended: rows logged .. n0-1 of the
// first trajectory, then all n1 rows of the second (rows below logged already logs).
HMM_INLINE void pairLogsFinish(double* L, const double* scales0, const double* scales1, std::int32_t logged,
                               std::int32_t n0, std::int32_t n1) {
    for (std::int32_t r = logged; r < n0; ++r) *L = *L + ::log(scales0[r]);
    for (std::int32_t r = 0; r < logged; ++r) *L = *L + scales1[r];
    for (std::int32_t r = logged; r < n1; ++r) *L = *L + ::log(scales1[r]);
}

// Log-likelihood only: two consecutive trajectories, [s0, s1) and [s1, e1), each of
// at least one and at most kPairRows rows, run their forward recursions side by
// side. The two chains do not depend on each other, so each fills the other's
// latency; every row's arithmetic is the same as one trajectory at a time. The one
// order that crosses trajectories is L's running sum: the scales wait in scales0
// and scales1, and their logarithms go into L afterwards, the first trajectory's
// rows in order, then the second's.
template <int NF>
HMM_INLINE void smallForwardPair(const SmallModel<NF>& model, const double* H, std::int32_t T, std::int32_t s0,
                                 std::int32_t s1, std::int32_t e1, double* L, double* alpha, double* scales0,
                                 double* scales1) {
    const std::int32_t n0 = s1 - s0, n1 = e1 - s1;
    const std::int32_t common = n0 < n1 ? n0 : n1;
    V a0 = smallFirstRow<NF>(H, T, s0, alpha, scales0[0]);
    V a1 = smallFirstRow<NF>(H, T, s1, alpha, scales1[0]);
    pairLogs(L, scales0, scales1, 0, 1);
    std::int32_t m = 1;
    for (; common - m >= kLogBatch; m += kLogBatch) {
        HMM_UNROLL
        for (int u = 0; u < kLogBatch; ++u) {
            a0 = model.forward(a0, gatherStrided(H + (s0 + m + u), T, NF), scales0[m + u]);
            a1 = model.forward(a1, gatherStrided(H + (s1 + m + u), T, NF), scales1[m + u]);
            scatterStrided(alpha + (s0 + m + u), T, NF, a0);
            scatterStrided(alpha + (s1 + m + u), T, NF, a1);
        }
        pairLogs(L, scales0, scales1, m, m + kLogBatch);
    }
    const std::int32_t logged = m;
    for (; m < common; ++m) {
        a0 = model.forward(a0, gatherStrided(H + (s0 + m), T, NF), scales0[m]);
        a1 = model.forward(a1, gatherStrided(H + (s1 + m), T, NF), scales1[m]);
        scatterStrided(alpha + (s0 + m), T, NF, a0);
        scatterStrided(alpha + (s1 + m), T, NF, a1);
    }
    for (std::int32_t r = m; r < n0; ++r) {
        a0 = model.forward(a0, gatherStrided(H + (s0 + r), T, NF), scales0[r]);
        scatterStrided(alpha + (s0 + r), T, NF, a0);
    }
    for (std::int32_t r = m; r < n1; ++r) {
        a1 = model.forward(a1, gatherStrided(H + (s1 + r), T, NF), scales1[r]);
        scatterStrided(alpha + (s1 + r), T, NF, a1);
    }
    pairLogsFinish(L, scales0, scales1, logged, n0, n1);
}

// Log-likelihood only, four consecutive trajectories [b[0], b[1]), .., [b[3], b[4]),
// each of at least one and at most kPairRows rows, side by side as in
// smallForwardPair: four chains fill a core that two leave mostly idle. L takes the
// first trajectory's logs as the recursions run and the others' (kept in place of
// their scales) afterwards, trajectory after trajectory, each in row order.
template <int NF>
HMM_INLINE void smallForwardQuad(const SmallModel<NF>& model, const double* H, std::int32_t T,
                                 const std::int32_t* b, double* L, double* alpha, double* const* scales) {
    std::int32_t n[4];
    std::int32_t common = kPairRows;
    V a[4];
    HMM_UNROLL
    for (int g = 0; g < 4; ++g) {
        n[g] = b[g + 1] - b[g];
        if (n[g] < common) common = n[g];
        a[g] = smallFirstRow<NF>(H, T, b[g], alpha, scales[g][0]);
    }
    const auto logRows = [&](std::int32_t from, std::int32_t to) __attribute__((always_inline)) {
        for (std::int32_t r = from; r < to; ++r) {
            *L = *L + ::log(scales[0][r]);
            for (int g = 1; g < 4; ++g) scales[g][r] = ::log(scales[g][r]);
        }
    };
    logRows(0, 1);
    std::int32_t m = 1;
    for (; common - m >= kLogBatch; m += kLogBatch) {
        HMM_UNROLL
        for (int u = 0; u < kLogBatch; ++u) {
            HMM_UNROLL
            for (int g = 0; g < 4; ++g)
                a[g] = model.forward(a[g], gatherStrided(H + (b[g] + m + u), T, NF), scales[g][m + u]);
            HMM_UNROLL
            for (int g = 0; g < 4; ++g) scatterStrided(alpha + (b[g] + m + u), T, NF, a[g]);
        }
        logRows(m, m + kLogBatch);
    }
    const std::int32_t logged = m;
    for (int g = 0; g < 4; ++g) {
        V x = a[g];
        for (std::int32_t r = m; r < n[g]; ++r) {
            x = model.forward(x, gatherStrided(H + (b[g] + r), T, NF), scales[g][r]);
            scatterStrided(alpha + (b[g] + r), T, NF, x);
        }
    }
    for (std::int32_t r = logged; r < n[0]; ++r) *L = *L + ::log(scales[0][r]);
    for (int g = 1; g < 4; ++g) {
        for (std::int32_t r = 0; r < logged; ++r) *L = *L + scales[g][r];
        for (std::int32_t r = logged; r < n[g]; ++r) *L = *L + ::log(scales[g][r]);
    }
}

// Counts wanted: both recursions of two consecutive trajectories, [s0, s1) and
// [s1, e1), each of at least one and at most kPairRows rows, side by side: four
// independent chains, where one trajectory's two chains leave most of the core
// idle, waiting on the lane broadcasts, sums and divisions of each row. The scales
// wait in scales0 and scales1 for L, as above; the count passes and posteriors
// follow for the two trajectories in turn, so every count takes its rows in order.
// (With 512-bit vectors a pair is slower than one trajectory at a time, so the
// AVX-512 kernels, which take only models of 5 to 8 states here, run one
// trajectory at a time; models of up to four states go to the AVX2 kernels.)
template <int NF>
HMM_INLINE void smallForwardBackwardPair(const SmallModel<NF>& model, const double* H, std::int32_t T,
                                         std::int32_t s0, std::int32_t s1, std::int32_t e1, double* L,
                                         double* alpha, double* beta, double* scales0, double* scales1) {
    const std::int32_t n0 = s1 - s0, n1 = e1 - s1;
    const std::int32_t common = n0 < n1 ? n0 : n1;
    V a0 = smallFirstRow<NF>(H, T, s0, alpha, scales0[0]);
    V a1 = smallFirstRow<NF>(H, T, s1, alpha, scales1[0]);
    V b0 = Simd::set1(1.0 / static_cast<double>(NF));
    V b1 = b0;
    scatterStrided(beta + (s1 - 1), T, NF, b0);
    scatterStrided(beta + (e1 - 1), T, NF, b1);
    // Step r of both trajectories' recursions.
    const auto step = [&](std::int32_t r) __attribute__((always_inline)) {
        double sum0, sum1;
        const std::int32_t tb0 = s1 - 1 - r, tb1 = e1 - 1 - r;
        a0 = model.forward(a0, gatherStrided(H + (s0 + r), T, NF), scales0[r]);
        a1 = model.forward(a1, gatherStrided(H + (s1 + r), T, NF), scales1[r]);
        b0 = model.backward(b0, gatherStrided(H + (tb0 + 1), T, NF), sum0);
        b1 = model.backward(b1, gatherStrided(H + (tb1 + 1), T, NF), sum1);
        scatterStrided(alpha + (s0 + r), T, NF, a0);
        scatterStrided(alpha + (s1 + r), T, NF, a1);
        scatterStrided(beta + tb0, T, NF, b0);
        scatterStrided(beta + tb1, T, NF, b1);
    };
    pairLogs(L, scales0, scales1, 0, 1);
    std::int32_t m = 1;
    for (; common - m >= kLogBatch; m += kLogBatch) {
        HMM_UNROLL
        for (int u = 0; u < kLogBatch; ++u) step(m + u);
        pairLogs(L, scales0, scales1, m, m + kLogBatch);
    }
    const std::int32_t logged = m;
    for (; m < common; ++m) step(m);
    for (std::int32_t r = m; r < n0; ++r) {
        double sum;
        smallStep<NF>(model, H, T, s0, s1, r, a0, b0, scales0[r], sum, alpha, beta);
    }
    for (std::int32_t r = m; r < n1; ++r) {
        double sum;
        smallStep<NF>(model, H, T, s1, e1, r, a1, b1, scales1[r], sum, alpha, beta);
    }
    pairLogsFinish(L, scales0, scales1, logged, n0, n1);
}

// Each trajectory's posteriors are computed with its counts, while its rows are in
// cache (each posterior row needs only its own final alpha and beta row): the count
// pass of rows s+1 .. e-1 takes the posteriors of rows s .. e-2, whose alpha rows
// it loads anyway, and row e-1 follows. Rows that no trajectory covers get theirs
// at the end. Without the counts, trajectories go in fours (smallForwardQuad) when
// all four fit the buffers; otherwise in pairs (smallForwardPair, and with the
// counts smallForwardBackwardPair at up to 256 bits) when both fit; any other goes
// alone. (Four trajectories' eight chains with the counts are slower than two
// pairs in turn: the 16 registers of AVX2 spill.)
template <int NF, class UpdateRows, class Posteriors>
HMM_INLINE void smallTrajectories(const double* Q, const double* H, std::int32_t T, const double* ends,
                                  std::int32_t K, bool countsWanted, bool posteriorsWanted, double* L,
                                  double* counts, double* gamma, double* alpha, double* beta,
                                  const UpdateRows& updateRows, const Posteriors& posteriors) {
    const SmallModel<NF> model(Q);
    alignas(64) double scales0[kPairRows];
    alignas(64) double scales1[kPairRows];
    alignas(64) double scales2[kPairRows];
    alignas(64) double scales3[kPairRows];
    double* const quadScales[4] = {scales0, scales1, scales2, scales3};
    std::int32_t s = 0;
    for (std::int32_t k = 0; k < K; ++k) {
        const auto e = static_cast<std::int32_t>(ends[k]);
        if (!countsWanted && k + 3 < K) {
            std::int32_t b[5] = {s, e, static_cast<std::int32_t>(ends[k + 1]),
                                 static_cast<std::int32_t>(ends[k + 2]), static_cast<std::int32_t>(ends[k + 3])};
            bool fit = true;
            for (int g = 0; g < 4; ++g) {
                const std::int64_t rows = static_cast<std::int64_t>(b[g + 1]) - b[g];
                fit = fit && rows >= 1 && rows <= kPairRows;
            }
            if (fit) {
                smallForwardQuad<NF>(model, H, T, b, L, alpha, quadScales);
                s = b[4];
                k += 3;
                continue;
            }
        }
        if (k + 1 < K) {
            const auto e1 = static_cast<std::int32_t>(ends[k + 1]);
            const std::int64_t n0 = static_cast<std::int64_t>(e) - s;
            const std::int64_t n1 = static_cast<std::int64_t>(e1) - e;
            // With the counts, pairs only at up to 256 bits (see smallForwardBackwardPair).
            const bool pairs = !countsWanted || W <= 4;
            if (pairs && n0 >= 1 && n1 >= 1 && n0 <= kPairRows && n1 <= kPairRows) {
                if (!countsWanted) {
                    smallForwardPair<NF>(model, H, T, s, e, e1, L, alpha, scales0, scales1);
                } else {
                    smallForwardBackwardPair<NF>(model, H, T, s, e, e1, L, alpha, beta, scales0, scales1);
                    if (posteriorsWanted) {
                        // Each count pass takes the posteriors of the rows before its
                        // own (the same alpha rows); each trajectory's last row after.
                        updateRows.template smallPassWithPosteriors<NF>(alpha, beta, H, Q, T, s + 1, e, counts,
                                                                        gamma);
                        updateRows.template smallPassWithPosteriors<NF>(alpha, beta, H, Q, T, e + 1, e1, counts,
                                                                        gamma);
                        posteriors(alpha, beta, T, NF, gamma, e - 1, e);
                        posteriors(alpha, beta, T, NF, gamma, e1 - 1, e1);
                    } else {
                        updateRows.template smallPass<NF>(alpha, beta, H, Q, T, s + 1, e, counts);
                        updateRows.template smallPass<NF>(alpha, beta, H, Q, T, e + 1, e1, counts);
                    }
                }
                s = e1;
                ++k;
                continue;
            }
        }
        const V h0 = gatherStrided(H + s, T, NF);
        const double first = laneSum<NF>(h0);
        V a = Simd::div(h0, Simd::set1(first));
        scatterStrided(alpha + s, T, NF, a);
        *L = *L + ::log(first);
        if (countsWanted) {
            V b = Simd::set1(1.0 / static_cast<double>(NF));
            scatterStrided(beta + (e - 1), T, NF, b);
            std::int32_t m = 1;
            for (; e - (s + m) >= kLogBatch; m += kLogBatch) {
                double scale[kLogBatch];
                HMM_UNROLL
                for (int u = 0; u < kLogBatch; ++u) {
                    double sum;
                    smallStep<NF>(model, H, T, s, e, m + u, a, b, scale[u], sum, alpha, beta);
                }
                HMM_UNROLL
                for (int u = 0; u < kLogBatch; ++u) *L = *L + ::log(scale[u]);
            }
            for (; s + m < e; ++m) {
                double scale;
                double sum;
                smallStep<NF>(model, H, T, s, e, m, a, b, scale, sum, alpha, beta);
                *L = *L + ::log(scale);
            }
            if (posteriorsWanted) {
                updateRows.template smallPassWithPosteriors<NF>(alpha, beta, H, Q, T, s + 1, e, counts, gamma);
                posteriors(alpha, beta, T, NF, gamma, e - 1, e);
            } else {
                updateRows.template smallPass<NF>(alpha, beta, H, Q, T, s + 1, e, counts);
            }
        } else {
            std::int32_t t = s + 1;
            for (; e - t >= kLogBatch; t += kLogBatch) {
                double scale[kLogBatch];
                HMM_UNROLL
                for (int u = 0; u < kLogBatch; ++u) {
                    a = model.forward(a, gatherStrided(H + (t + u), T, NF), scale[u]);
                    scatterStrided(alpha + (t + u), T, NF, a);
                }
                HMM_UNROLL
                for (int u = 0; u < kLogBatch; ++u) *L = *L + ::log(scale[u]);
            }
            for (; t < e; ++t) {
                double scale;
                a = model.forward(a, gatherStrided(H + t, T, NF), scale);
                scatterStrided(alpha + t, T, NF, a);
                *L = *L + ::log(scale);
            }
        }
        s = e;
    }
    if (posteriorsWanted && s < T) posteriors(alpha, beta, T, NF, gamma, s, T);
}

HMM_TARGET_END

#endif
