// The count pass of wide models whose products of a tile of rows fit a local
// buffer: each product computed once, for the row totals and for the update.
#ifndef HMM_CORE_GENERIC_COUNTS_KEPT_H
#define HMM_CORE_GENERIC_COUNTS_KEPT_H

#include "generic/row_blocks.h"

HMM_TARGET_BEGIN

// Models of 9 states and more whose products for W rows fit kKeptProducts doubles:
// each product ((alpha(t-1, i) * Q(i, j)) * H(t, j)) * beta(t, j) is computed once,
// for the row totals, and kept for the update instead of computed again. The totals
// put the tile's W rows in the lanes (each lane its own row's chain, i outer and j
// inner); the update wants lanes over i, so each W-by-W block of kept products
// (W source states, W rows) is transposed on the way, which moves bits only.
// kept holds the products of column j, source states b*W .. b*W + W-1 in the block
// of W*W doubles at (j * (padded + 1) + b * W) * W, stored by Simd::storeForTranspose
// (lanes = rows, the transpose's moves of vector halves done by the stores) and read
// back by Simd::loadTransposed; its padding states (i >= N) are zero and only ever
// read into lanes that are never stored. The one spare vector per column staggers
// the columns across the first-level cache's sets: without it, the loop over j
// stores at a stride of padded * W doubles (2 KiB at N = 32), all into two sets, and
// evicts its own lines.
// At N = 32 and W = 8 the products (66 KiB) outgrow the first-level cache and go
// through the second; they still cost less than computing them again.
constexpr std::int32_t kKeptProducts = 8 * 32 * 33;  // 66 KiB: W = 8 rows of a 32-state model

HMM_INLINE bool productsKept(std::int32_t N) {
    return N > 8 && static_cast<std::int64_t>(W) * N * (blockCount(N) * W + 1) <= kKeptProducts;
}

// The tile of n <= W rows from t0 (PART: n < W); `after` rows of the trajectory
// follow it. The lines of the tile after next are requested during the loop over i
// (from memory); those of the next tile again in the second half of the update,
// shortly before use, as the kept products streaming through the first-level cache
// would have evicted them by then. A prefetch changes no value, and only rows of
// the trajectory are named.
HMM_INLINE void prefetchTileColumn(const double* alpha, const double* beta, const double* H, std::int32_t T,
                                   std::int32_t r, std::int32_t c) {
    const std::int32_t o = r + T * c;
    __builtin_prefetch(alpha + (o - 1), 0, 3);
    __builtin_prefetch(alpha + (o + W - 2), 0, 3);
    __builtin_prefetch(H + o, 0, 3);
    __builtin_prefetch(H + (o + W - 1), 0, 3);
    __builtin_prefetch(beta + o, 0, 3);
    __builtin_prefetch(beta + (o + W - 1), 0, 3);
}

// The update of a tile from its kept products: counts(i, j) takes the quotients of
// rows t0 .. t0+n-1 in order. KNOWN: every row's quotient is range-known (the same
// sequence as its operator(), without the test of the mode at every vector);
// KNOWN == 2: besides, no product is zero, so the quotient needs no zero lanes.
template <bool PART, int KNOWN, class Quotient>
HMM_INLINE void countUpdateKept(const double* alpha, const double* beta, const double* H, std::int32_t T,
                                std::int32_t N, std::int32_t t0, int n, double* counts, const Quotient* quotient,
                                const double* kept, std::int32_t after) {
    const std::int32_t nb = blockCount(N);
    const std::int32_t padded = nb * W;
    const int tail = lanesOfBlock(N, nb - 1);
    const std::int32_t half = N / 2;
    for (std::int32_t j = 0; j < N; ++j) {
        if (j >= half && after >= W) {
            for (std::int32_t c = 2 * (j - half); c < N && c < 2 * (j - half + 1); ++c) {
                prefetchTileColumn(alpha, beta, H, T, t0 + W, c);
            }
        }
        const double* xj = kept + j * (padded + 1) * W;
        for (std::int32_t b = 0; b < nb; ++b) {
            const std::int32_t o = N * j + b * W;
            const bool part = b == nb - 1 && tail != W;
            V v[W];
            Simd::loadTransposed(xj + b * W * W, v);  // v[k]: row t0 + k, states b*W .. b*W + W-1
            V c = part ? Simd::loadn(counts + o, tail) : Simd::load(counts + o);
            HMM_UNROLL
            for (int k = 0; k < W; ++k) {
                if (!PART || k < n) {
                    const V q = KNOWN == 2   ? quotient[k].rangeKnownNonzero(v[k])
                                : KNOWN == 1 ? quotient[k].rangeKnown(v[k])
                                             : quotient[k](v[k]);
                    c = Simd::add(q, c);
                }
            }
            if (part) Simd::storen(counts + o, c, tail);
            else Simd::store(counts + o, c);
        }
    }
}

template <bool PART, class MakeQuotient>
HMM_INLINE void countTileKept(const double* alpha, const double* beta, const double* H, const double* QT,
                              std::int32_t T, std::int32_t N, std::int32_t t0, int n, double* counts,
                              const MakeQuotient& makeQuotient, double* kept, std::int32_t after) {
    typedef decltype(makeQuotient(0.0, true)) Quotient;
    const std::int32_t padded = blockCount(N) * W;
    // The tile's rows of H and beta, read once from their N columns into contiguous
    // vectors: the loop over i reads them N times, from here rather than from 2N
    // lines scattered through the matrices.
    // 2 * N * W doubles: W * N * N <= kKeptProducts with N > 8 keeps W * N below kKeptProducts / 8.
    alignas(64) double hb[2 * kKeptProducts / 8];
    // Every factor of a whole tile, for the judgement of its range (columnFactorLevel).
    typename MakeQuotient::TileTest test = makeQuotient.tileTest();
    for (std::int32_t j = 0; j < N; ++j) {
        const double* hp = H + t0 + T * j;
        const double* bp = beta + t0 + T * j;
        const V hv = PART ? Simd::loadn(hp, n) : Simd::load(hp);
        const V bv = PART ? Simd::loadn(bp, n) : Simd::load(bp);
        if (!PART) {
            test.take(hv);
            test.take(bv);
        }
        Simd::store(hb + 2 * j * W, hv);
        Simd::store(hb + (2 * j + 1) * W, bv);
    }
    V tot = Simd::zero();
    for (std::int32_t i = 0; i < N; ++i) {
        const double* ap = alpha + (t0 - 1) + T * i;
        if (after >= 2 * W) prefetchTileColumn(alpha, beta, H, T, t0 + 2 * W, i);
        const V a = PART ? Simd::loadn(ap, n) : Simd::load(ap);
        if (!PART) test.take(a);
        double* xp = kept + (i / W) * W * W;
        const int l = static_cast<int>(i % W);
        for (std::int32_t j = 0; j < N; ++j) {
            const V q = Simd::set1(QT[i * N + j]);
            const V hv = Simd::load(hb + 2 * j * W);
            const V bv = Simd::load(hb + (2 * j + 1) * W);
            const V x = Simd::mul(Simd::mul(Simd::mul(a, q), hv), bv);
            tot = Simd::add(tot, x);
            Simd::storeForTranspose(xp + j * (padded + 1) * W, l, x);
        }
    }
    alignas(64) double totals[W];
    Simd::store(totals, tot);
    // 0: the factors are not judged in range; 1: they are (zeros allowed); 2: in
    // range and none of them zero (whole tiles only).
    const int factors = makeQuotient.columnFactorLevel(t0, n, !PART, test);
    Quotient quotient[W];  // lanes past the last row have total 0: never used
    HMM_UNROLL
    for (int k = 0; k < W; ++k) quotient[k] = makeQuotient(totals[k], factors > 0);
    bool known = true;  // every live row takes the range-known quotient
    for (int k = 0; k < n; ++k) known = known && quotient[k].isRangeKnown();
    if (known && factors == 2) {
        countUpdateKept<PART, 2>(alpha, beta, H, T, N, t0, n, counts, quotient, kept, after);
    } else if (known) {
        countUpdateKept<PART, 1>(alpha, beta, H, T, N, t0, n, counts, quotient, kept, after);
    } else {
        countUpdateKept<PART, 0>(alpha, beta, H, T, N, t0, n, counts, quotient, kept, after);
    }
}

// Rows [tBegin, tEnd) with the products kept (productsKept(N)).
template <class MakeQuotient>
HMM_INLINE void countPassKept(const double* alpha, const double* beta, const double* H, const double* Q,
                              std::int32_t T, std::int32_t N, std::int32_t tBegin, std::int32_t tEnd,
                              double* counts, const MakeQuotient& makeQuotient) {
    alignas(64) double kept[kKeptProducts];
    // Q's rows contiguous (QT[i*N + j] = Q(i, j)), so that the totals' loop over j
    // reads row i of Q from N / W lines instead of one line per element, lines that
    // the kept products streaming through the first-level cache keep evicting.
    // N*N < kKeptProducts / W whenever productsKept(N).
    alignas(64) double QT[kKeptProducts / W];
    transposeInto(Q, N, QT);
    const std::int32_t padded = blockCount(N) * W;
    for (std::int32_t j = 0; j < N; ++j) {
        for (std::int32_t i = N; i < padded; ++i) {
            Simd::storeForTranspose(kept + (j * (padded + 1) + (i / W) * W) * W, static_cast<int>(i % W),
                                    Simd::zero());
        }
    }
    std::int32_t t = tBegin;
    for (; tEnd - t >= W; t += W) {
        countTileKept<false>(alpha, beta, H, QT, T, N, t, W, counts, makeQuotient, kept, tEnd - (t + W));
    }
    if (t < tEnd) {
        countTileKept<true>(alpha, beta, H, QT, T, N, t, static_cast<int>(tEnd - t), counts, makeQuotient, kept, 0);
    }
}

HMM_TARGET_END

#endif
