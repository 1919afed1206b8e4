// The count pass of models of 9 states and more, by tiles of rows. The total of a
// row is one chain of N*N additions, so rows go into the lanes (U vectors of W rows
// at once); the update of the counts then runs row after row, lanes over the source
// states i of one column j of counts.
#ifndef HMM_CORE_GENERIC_COUNTS_TILED_H
#define HMM_CORE_GENERIC_COUNTS_TILED_H

#include "generic/row_blocks.h"

HMM_TARGET_BEGIN

// ahead: how many rows of the next block (from t0 + U*W) to prefetch, spread over
// the loop over i (column i of alpha, H and beta at step i).
template <int U, bool PART>
HMM_INLINE void countTotals(const double* alpha, const double* beta, const double* H, const double* Q,
                            std::int32_t T, std::int32_t N, std::int32_t t0, int lastLanes, double* totals,
                            std::int32_t ahead = 0) {
    V tot[U];
    HMM_UNROLL
    for (int u = 0; u < U; ++u) tot[u] = Simd::zero();
    for (std::int32_t i = 0; i < N; ++i) {
        V a[U];
        const double* ap = alpha + (t0 - 1) + T * i;
        for (std::int32_t r = 0; r < ahead; r += 8) {
            const std::int32_t o = t0 + U * W + r + T * i;
            __builtin_prefetch(alpha + (o - 1), 0, 3);
            __builtin_prefetch(H + o, 0, 3);
            __builtin_prefetch(beta + o, 0, 3);
        }
        HMM_UNROLL
        for (int u = 0; u < U; ++u) {
            a[u] = (PART && u == U - 1) ? Simd::loadn(ap + u * W, lastLanes) : Simd::load(ap + u * W);
        }
        for (std::int32_t j = 0; j < N; ++j) {
            const V q = Simd::set1(Q[i + N * j]);
            const double* hp = H + t0 + T * j;
            const double* bp = beta + t0 + T * j;
            HMM_UNROLL
            for (int u = 0; u < U; ++u) {
                const bool part = PART && u == U - 1;
                const V hv = part ? Simd::loadn(hp + u * W, lastLanes) : Simd::load(hp + u * W);
                const V bv = part ? Simd::loadn(bp + u * W, lastLanes) : Simd::load(bp + u * W);
                tot[u] = Simd::add(tot[u], Simd::mul(Simd::mul(Simd::mul(a[u], q), hv), bv));
            }
        }
    }
    HMM_UNROLL
    for (int u = 0; u < U; ++u) Simd::store(totals + u * W, tot[u]);
}

// The count update of `rows` consecutive rows from t, by tiles of kTileRows rows:
// each block of counts is loaded once per tile, takes the tile's rows in ascending
// order (every element keeps its own order of additions) and is stored once. The
// tile holds alpha(r-1, ·) of its rows, zero-padded to whole vectors.
// makeQuotient.tileFactorsOk(r0, rows, tile, count) judges the factors of the tile's
// rows at once; makeQuotient(total, thatJudgement) gives the division by a row's total.
constexpr int kTileRows = 8;

template <int NF, class MakeQuotient>
HMM_INLINE void countUpdateTiled(const double* alpha, const double* beta, const double* H, const double* Q,
                                 std::int32_t T, std::int32_t anyN, std::int32_t t, int rows, const double* totals,
                                 double* counts, const MakeQuotient& makeQuotient) {
    typedef decltype(makeQuotient(0.0, true)) Quotient;
    const std::int32_t N = NF ? NF : anyN;
    const std::int32_t nb = blockCount(N);
    const std::int32_t padded = nb * W;
    const int tail = lanesOfBlock(N, nb - 1);
    alignas(64) double tile[kTileRows * kRowCapacity];
    for (int k0 = 0; k0 < rows; k0 += kTileRows) {
        const int nr = rows - k0 < kTileRows ? rows - k0 : kTileRows;
        const std::int32_t r0 = t + k0;
        Quotient quotient[kTileRows];
        for (int k = 0; k < nr; ++k) {
            double* a = tile + k * padded;
            for (std::int32_t i = 0; i < N; ++i) a[i] = alpha[(r0 + k - 1) + T * i];
            for (std::int32_t i = N; i < padded; ++i) a[i] = 0.0;
        }
        const bool tileOk = makeQuotient.tileFactorsOk(r0, nr, tile, nr * padded);
        for (int k = 0; k < nr; ++k) quotient[k] = makeQuotient(totals[k0 + k], tileOk);
        for (std::int32_t j = 0; j < N; ++j) {
            const double* hj = H + r0 + T * j;
            const double* bj = beta + r0 + T * j;
            for (std::int32_t b = 0; b < nb; ++b) {
                const std::int32_t o = N * j + b * W;
                const bool part = b == nb - 1 && tail != W;
                const V qv = part ? Simd::loadn(Q + o, tail) : Simd::load(Q + o);
                V c = part ? Simd::loadn(counts + o, tail) : Simd::load(counts + o);
                for (int k = 0; k < nr; ++k) {
                    const V x = Simd::mul(Simd::mul(Simd::mul(Simd::load(tile + k * padded + b * W), qv),
                                                    Simd::set1(hj[k])),
                                          Simd::set1(bj[k]));
                    c = Simd::add(quotient[k](x), c);
                }
                if (part) Simd::storen(counts + o, c, tail);
                else Simd::store(counts + o, c);
            }
        }
    }
}

HMM_TARGET_END

#endif
