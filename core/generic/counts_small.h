// The count pass of models of at most 8 states, consecutive rows in the lanes.
#ifndef HMM_CORE_GENERIC_COUNTS_SMALL_H
#define HMM_CORE_GENERIC_COUNTS_SMALL_H

#include "generic/row_blocks.h"

HMM_TARGET_BEGIN

// Models of at most 8 states: consecutive rows fill the lanes for the whole step
// (totals and quotients, one reciprocal per W rows), and each element of counts
// then takes its W quotients in lane order, which is row order. Counts stay in
// registers across the rows. makeQuotient(total, n, a, h, b) gives the division of
// the n live lanes by their totals (a, h, b: the rows' factors).
template <int NF, bool FULL, class MakeQuotient>
HMM_INLINE void countRowLanesBlock(const double* alpha, const double* beta, const double* H, const double* Q,
                                   std::int32_t T, std::int32_t t, int n, double* c,
                                   const MakeQuotient& makeQuotient) {
    V a[NF], h[NF], b[NF];
    HMM_UNROLL
    for (int i = 0; i < NF; ++i) {
        a[i] = FULL ? Simd::load(alpha + (t - 1) + T * i) : Simd::loadn(alpha + (t - 1) + T * i, n);
        h[i] = FULL ? Simd::load(H + t + T * i) : Simd::loadn(H + t + T * i, n);
        b[i] = FULL ? Simd::load(beta + t + T * i) : Simd::loadn(beta + t + T * i, n);
    }
    V total = Simd::zero();
    HMM_UNROLL
    for (int i = 0; i < NF; ++i) {
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) {
            total = Simd::add(total, Simd::mul(Simd::mul(Simd::mul(a[i], Simd::set1(Q[i + NF * j])), h[j]), b[j]));
        }
    }
    const auto quotient = makeQuotient(total, FULL ? W : n, a, h, b);
    HMM_UNROLL
    for (int j = 0; j < NF; ++j) {
        HMM_UNROLL
        for (int i = 0; i < NF; ++i) {
            const V q = quotient(Simd::mul(Simd::mul(Simd::mul(a[i], Simd::set1(Q[i + NF * j])), h[j]), b[j]));
            double& cell = c[i + NF * j];
            if (FULL) {
                HMM_UNROLL
                for (int l = 0; l < W; ++l) cell = q[l] + cell;
            } else {
                for (int l = 0; l < n; ++l) cell = q[l] + cell;
            }
        }
    }
}

// The same block for models of at most W states when the variant has a W-by-W
// transpose (AVX2, SSE2): the counts are kept as NF vectors c[j], lanes over the
// source states i of column j, and each row's quotients, turned from rows in the
// lanes into cells in the lanes by the transpose, are added as vectors, row after
// row: every cell still takes its quotients one at a time in row order, as
// cell = q + cell, without a lane extraction and a scalar addition per quotient.
// U consecutive blocks of W rows at once (the last one n rows when not FULL): each
// row total is a chain of NF*NF additions, and U blocks keep U such chains in
// flight side by side; the blocks' quotients then go into the counts block after
// block, so every cell still takes its rows in order.
// extra(r, lanes, a) is given each block's alpha rows (a[i]: alpha(r-1 .., i), lanes
// live) after the totals, for work on the same rows that the pass runs beside its
// own (the posteriors of rows r-1 ..).
struct NoRowExtra {
    template <class A>
    HMM_INLINE void operator()(std::int32_t, int, const A&) const {}
};
template <class Extra>
struct IsNoRowExtra {
    static constexpr bool value = false;
};
template <>
struct IsNoRowExtra<NoRowExtra> {
    static constexpr bool value = true;
};

template <int NF, int U, bool FULL, class MakeQuotient, class Extra>
HMM_INLINE void countCellLanesBlock(const double* alpha, const double* beta, const double* H, const double* Q,
                                    std::int32_t T, std::int32_t t, int n, V (&c)[NF],
                                    const MakeQuotient& makeQuotient, const Extra& extra) {
    V a[U][NF], h[U][NF], b[U][NF];
    HMM_UNROLL
    for (int u = 0; u < U; ++u) {
        const std::int32_t r = t + u * W;
        const bool part = !FULL && u == U - 1;
        HMM_UNROLL
        for (int i = 0; i < NF; ++i) {
            a[u][i] = part ? Simd::loadn(alpha + (r - 1) + T * i, n) : Simd::load(alpha + (r - 1) + T * i);
            h[u][i] = part ? Simd::loadn(H + r + T * i, n) : Simd::load(H + r + T * i);
            b[u][i] = part ? Simd::loadn(beta + r + T * i, n) : Simd::load(beta + r + T * i);
        }
    }
    // The products are kept for the quotients rather than computed again:
    // multiplications and the division's fused multiply-adds are most of this
    // pass's work, and a spill to the stack costs only a store and a load.
    V total[U], x[U][NF][NF];
    HMM_UNROLL
    for (int u = 0; u < U; ++u) total[u] = Simd::zero();
    HMM_UNROLL
    for (int i = 0; i < NF; ++i) {
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) {
            const V q = Simd::set1(Q[i + NF * j]);
            HMM_UNROLL
            for (int u = 0; u < U; ++u) {
                x[u][i][j] = Simd::mul(Simd::mul(Simd::mul(a[u][i], q), h[u][j]), b[u][j]);
                total[u] = Simd::add(total[u], x[u][i][j]);
            }
        }
    }
    HMM_UNROLL
    for (int u = 0; u < U; ++u) extra(t + u * W, !FULL && u == U - 1 ? n : W, a[u]);
    HMM_UNROLL
    for (int u = 0; u < U; ++u) {
        const bool part = !FULL && u == U - 1;
        // The block's division, one type per mode (apply), so that its quotients
        // carry no test of the mode each. Always inlined: a closure left out of line
        // by a large caller keeps a name that the check for fused multiply-adds
        // cannot tell as the exact division's.
        const auto update = [&](const auto& quotient) __attribute__((always_inline)) {
            HMM_UNROLL
            for (int j = 0; j < NF; ++j) {
                V q[W];
                HMM_UNROLL
                for (int i = 0; i < W; ++i) {
                    q[i] = i < NF ? quotient(x[u][i < NF ? i : 0][j]) : Simd::zero();
                }
                Simd::transpose(q);  // q[l]: row l's quotients, lanes over i
                if (part) {
                    for (int l = 0; l < n; ++l) c[j] = Simd::add(q[l], c[j]);
                } else {
                    HMM_UNROLL
                    for (int l = 0; l < W; ++l) c[j] = Simd::add(q[l], c[j]);
                }
            }
        };
        makeQuotient(total[u], part ? n : W, a[u], h[u], b[u]).apply(update);
    }
}

// How far ahead (rows) the small models' count pass requests its lines: the
// hardware prefetchers alone fall behind when other cores load memory.
constexpr std::int32_t kCountAhead = 64;

// Whole blocks of W rows have their lane count fixed at compile time, so the
// lanes' additions into the counts carry no per-lane test.
// extra: see countCellLanesBlock (models of up to W states only).
template <int NF, class MakeQuotient, class Extra = NoRowExtra>
HMM_INLINE void countPassRowLanes(const double* alpha, const double* beta, const double* H, const double* Q,
                                  std::int32_t T, std::int32_t tBegin, std::int32_t tEnd, double* counts,
                                  const MakeQuotient& makeQuotient, const Extra& extra = Extra()) {
    std::int32_t t = tBegin;
    if constexpr (NF <= W && W <= 4) {
        V c[NF];
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) c[j] = Simd::loadn(counts + NF * j, NF);
        for (; tEnd - t >= 2 * W; t += 2 * W) {
            // A long pass streams its rows from memory, 3 * NF columns at once.
            if (tEnd - t > kCountAhead) {
                prefetchRow(alpha + (t - 1 + kCountAhead), T, NF);
                prefetchRow(H + (t + kCountAhead), T, NF);
                prefetchRow(beta + (t + kCountAhead), T, NF);
            }
            countCellLanesBlock<NF, 2, true>(alpha, beta, H, Q, T, t, W, c, makeQuotient, extra);
        }
        if (tEnd - t > W) {
            countCellLanesBlock<NF, 2, false>(alpha, beta, H, Q, T, t, static_cast<int>(tEnd - t - W), c,
                                              makeQuotient, extra);
        } else if (tEnd - t == W) {
            countCellLanesBlock<NF, 1, true>(alpha, beta, H, Q, T, t, W, c, makeQuotient, extra);
        } else if (t < tEnd) {
            countCellLanesBlock<NF, 1, false>(alpha, beta, H, Q, T, t, static_cast<int>(tEnd - t), c, makeQuotient,
                                              extra);
        }
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) Simd::storen(counts + NF * j, c[j], NF);
    } else {
        static_assert(IsNoRowExtra<Extra>::value, "the row-lane blocks take no extra work");
        double c[NF * NF];
        HMM_UNROLL
        for (int k = 0; k < NF * NF; ++k) c[k] = counts[k];
        for (; tEnd - t >= W; t += W) countRowLanesBlock<NF, true>(alpha, beta, H, Q, T, t, W, c, makeQuotient);
        if (t < tEnd) {
            countRowLanesBlock<NF, false>(alpha, beta, H, Q, T, t, static_cast<int>(tEnd - t), c, makeQuotient);
        }
        HMM_UNROLL
        for (int k = 0; k < NF * NF; ++k) counts[k] = c[k];
    }
}

HMM_TARGET_END

#endif
