// Scaled forward recursion, lanes over the target states j.
#ifndef HMM_CORE_GENERIC_FORWARD_ROWS_H
#define HMM_CORE_GENERIC_FORWARD_ROWS_H

#include "generic/row_blocks.h"

HMM_TARGET_BEGIN

struct ForwardRowBody {
    const double* QT;
    const double* previous;  // alpha(t-1, ·), contiguous
    std::int32_t T, N;
    const V* h;   // H(t, ·) by blocks
    double* row;  // the unnormalised sums, by blocks

    template <int G, bool TAIL>
    HMM_INLINE void run(std::int32_t b0, int tail) const {
        V acc[G];
        HMM_UNROLL
        for (int g = 0; g < G; ++g) acc[g] = Simd::zero();
        const double* q = QT + b0 * W;
        for (std::int32_t i = 0; i < N; ++i, q += N) {
            const V a = Simd::set1(previous[i]);
            HMM_UNROLL
            for (int g = 0; g < G; ++g) {
                const V qv = (TAIL && g == G - 1) ? Simd::loadn(q + g * W, tail) : Simd::load(q + g * W);
                acc[g] = Simd::add(acc[g], Simd::mul(Simd::mul(a, qv), h[b0 + g]));
            }
        }
        HMM_UNROLL
        for (int g = 0; g < G; ++g) Simd::store(row + (b0 + g) * W, acc[g]);
    }
};

// Row t of alpha from the normalised row t - 1; returns the row's scale.
// previous: alpha(t-1, ·) on entry, alpha(t, ·) on return (the same values as the
// matrix, kept contiguous: the next row reads it from there, so the recursion's
// chain never waits on N loads T doubles apart; whole vectors, padding lanes junk).
HMM_INLINE double forwardRow(const double* QT, const double* H, std::int32_t T, std::int32_t N, std::int32_t t,
                             double* alpha, double* row, V* h, double* previous) {
    const std::int32_t nb = blockCount(N);
    if ((t & 7) == 0 && t + kRecursionAhead < T) {
        prefetchRow(H + t + kRecursionAhead, T, N);
        prefetchRowForWrite(alpha + t + kRecursionAhead, T, N);
    }
    for (std::int32_t b = 0; b < nb; ++b) {
        h[b] = gatherStrided(H + t + T * (b * W), T, lanesOfBlock(N, b));
    }
    forEachBlockGroup(N, ForwardRowBody{QT, previous, T, N, h, row});
    double scale = 0.0;
    for (std::int32_t j = 0; j < N; ++j) scale = scale + row[j];
    const V sv = Simd::set1(scale);
    for (std::int32_t b = 0; b < nb; ++b) {
        const V a = Simd::div(Simd::load(row + b * W), sv);
        Simd::store(previous + b * W, a);
        scatterStrided(alpha + t + T * (b * W), T, lanesOfBlock(N, b), a);
    }
    return scale;
}

// ---------------------------------------------------------------------------
// A forward row and a backward row in one loop: the forward sums over source states
// and the backward sums over target states both take one term per iteration, each
// accumulator in its own order, so the two recursions' chains share every iteration.

struct FusedRowsBody {
    const double* QT;
    const double* Q;
    const double* previous;  // alpha(tf-1, ·), contiguous
    std::int32_t T, N;
    const V* h;       // H(tf, ·) by blocks
    const double* c;  // c[j] = beta(tb+1, j) * H(tb+1, j)
    double* forwardRow;
    double* backwardRow;

    template <int G, bool TAIL>
    HMM_INLINE void run(std::int32_t b0, int tail) const {
        V af[G], ab[G];
        HMM_UNROLL
        for (int g = 0; g < G; ++g) {
            af[g] = Simd::zero();
            ab[g] = Simd::zero();
        }
        const double* qt = QT + b0 * W;
        const double* q = Q + b0 * W;
        for (std::int32_t k = 0; k < N; ++k, qt += N, q += N) {
            const V a = Simd::set1(previous[k]);
            const V cv = Simd::set1(c[k]);
            HMM_UNROLL
            for (int g = 0; g < G; ++g) {
                const bool part = TAIL && g == G - 1;
                const V qtv = part ? Simd::loadn(qt + g * W, tail) : Simd::load(qt + g * W);
                const V qv = part ? Simd::loadn(q + g * W, tail) : Simd::load(q + g * W);
                af[g] = Simd::add(af[g], Simd::mul(Simd::mul(a, qtv), h[b0 + g]));
                ab[g] = Simd::add(ab[g], Simd::mul(cv, qv));
            }
        }
        HMM_UNROLL
        for (int g = 0; g < G; ++g) {
            Simd::store(forwardRow + (b0 + g) * W, af[g]);
            Simd::store(backwardRow + (b0 + g) * W, ab[g]);
        }
    }
};

// Forward row tf and backward row tb together; returns the forward scale, and the
// backward row sum in backwardSum. previous and next hold alpha(tf-1, ·) and
// beta(tb+1, ·) on entry and alpha(tf, ·), beta(tb, ·) on return: contiguous copies
// of the matrices' rows (as in forwardRow), so that the chains from row to row run
// through contiguous buffers and the strided matrices are only written.
HMM_INLINE double fusedRows(const double* QT, const double* Q, const double* H, std::int32_t T, std::int32_t N,
                            std::int32_t tf, std::int32_t tb, double* alpha, double* beta, double* forwardSums,
                            double* backwardSums, double* c, V* h, double& backwardSum, double* previous,
                            double* next) {
    const std::int32_t nb = blockCount(N);
    if ((tf & 7) == 0) {
        const std::int32_t fa = tf + kRecursionAhead, ba = tb - kRecursionAhead;
        if (fa < T) {
            prefetchRow(H + fa, T, N);
            prefetchRowForWrite(alpha + fa, T, N);
        }
        if (ba >= 0) {
            prefetchRow(H + (ba + 1), T, N);
            prefetchRowForWrite(beta + ba, T, N);
        }
    }
    for (std::int32_t b = 0; b < nb; ++b) {
        const int n = lanesOfBlock(N, b);
        h[b] = gatherStrided(H + tf + T * (b * W), T, n);
        Simd::store(c + b * W,
                    Simd::mul(Simd::load(next + b * W), gatherStrided(H + (tb + 1) + T * (b * W), T, n)));
    }
    forEachBlockGroup(N, FusedRowsBody{QT, Q, previous, T, N, h, c, forwardSums, backwardSums});
    double scale = 0.0, sum = 0.0;
    for (std::int32_t j = 0; j < N; ++j) {
        scale = scale + forwardSums[j];
        sum = sum + backwardSums[j];
    }
    const V sv = Simd::set1(scale), bv = Simd::set1(sum);
    for (std::int32_t b = 0; b < nb; ++b) {
        const int n = lanesOfBlock(N, b);
        const V a = Simd::div(Simd::load(forwardSums + b * W), sv);
        const V be = Simd::div(Simd::load(backwardSums + b * W), bv);
        Simd::store(previous + b * W, a);
        Simd::store(next + b * W, be);
        scatterStrided(alpha + tf + T * (b * W), T, n, a);
        scatterStrided(beta + tb + T * (b * W), T, n, be);
    }
    backwardSum = sum;
    return scale;
}

HMM_TARGET_END

#endif
