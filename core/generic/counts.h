#ifndef HMM_TARGET_REGION
#error "generic headers are included by the target sources only, inside their namespace"
#endif
// Transition counts. The total of a row is one chain of N*N additions, so rows go
// into the lanes (U vectors of W rows at once); the update of the counts then runs
// row after row, lanes over the source states i of one column j of counts.

// ahead: how many rows of the next block (from t0 + U*W) to prefetch, spread over
// the loop over i (column i of alpha, H and beta at step i).
template <int U, bool PART>
HMM_INLINE void countTotals(const double* alpha, const double* beta, const double* H, const double* Q,
                        std::int32_t T, std::int32_t N, std::int32_t t0, int lastLanes,
                        double* totals, std::int32_t ahead = 0) {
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

// The quotient x / total of every element, as true division.
struct TrueQuotient {
    V divisor;
    TrueQuotient() = default;
    explicit TrueQuotient(double total) : divisor(Simd::set1(total)) {}
    HMM_INLINE V operator()(V x) const { return Simd::div(x, divisor); }
    HMM_INLINE bool isRangeKnown() const { return false; }
    HMM_INLINE V rangeKnown(V x) const { return Simd::div(x, divisor); }
    HMM_INLINE V rangeKnownNonzero(V x) const { return Simd::div(x, divisor); }
};

// The count update of `rows` consecutive rows from t, by tiles of kTileRows rows:
// each block of counts is loaded once per tile, takes the tile's rows in ascending
// order (every element keeps its own order of additions) and is stored once. The
// tile holds alpha(r-1, ·) of its rows, zero-padded to whole vectors.
// makeQuotient.tileFactorsOk(r0, rows, tile, count) judges the factors of the tile's
// rows at once; makeQuotient(total, thatJudgement) gives the division by a row's total.
constexpr int kTileRows = 8;

template <int NF, class MakeQuotient>
HMM_INLINE void countUpdateTiled(const double* alpha, const double* beta, const double* H, const double* Q,
                                 std::int32_t T, std::int32_t anyN, std::int32_t t, int rows,
                                 const double* totals, double* counts, const MakeQuotient& makeQuotient) {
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
                if (part) Simd::storen(counts + o, c, tail); else Simd::store(counts + o, c);
            }
        }
    }
}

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

// How far ahead (rows) the small models' count pass requests its lines.
// The hardware prefetchers alone left the pass at up to 1.7 times its time when
// other cores loaded memory (N = 4, T = 10^6: 11.4 to 17.5 ms against 7.6 to 10.8).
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
            countCellLanesBlock<NF, 2, false>(alpha, beta, H, Q, T, t, static_cast<int>(tEnd - t - W), c, makeQuotient,
                                             extra);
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

struct TrueLaneQuotient {
    V d;
    HMM_INLINE V operator()(V x) const { return Simd::div(x, d); }
    template <class F>
    HMM_INLINE void apply(const F& f) const { f(*this); }
};
struct MakeTrueLaneQuotient {
    template <class A>
    HMM_INLINE TrueLaneQuotient operator()(V total, int, const A&, const A&, const A&) const {
        return TrueLaneQuotient{total};
    }
};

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
                                std::int32_t N, std::int32_t t0, int n, double* counts,
                                const Quotient* quotient, const double* kept, std::int32_t after) {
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
                    const V q = KNOWN == 2 ? quotient[k].rangeKnownNonzero(v[k])
                                : KNOWN == 1 ? quotient[k].rangeKnown(v[k]) : quotient[k](v[k]);
                    c = Simd::add(q, c);
                }
            }
            if (part) Simd::storen(counts + o, c, tail); else Simd::store(counts + o, c);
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
    // the kept products streaming through the first-level cache keep evicting
    // (N = 32, T = 2*10^5: about 1 to 2% of the whole call). N*N < kKeptProducts / W
    // whenever productsKept(N).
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

// Rows [tBegin, tEnd) of one trajectory. a is a local buffer of kRowCapacity doubles.
template <class UpdateRows>
HMM_INLINE void countPass(const double* alpha, const double* beta, const double* H, const double* Q,
                      std::int32_t T, std::int32_t N, std::int32_t tBegin, std::int32_t tEnd,
                      double* counts, const UpdateRows& updateRows) {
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

// The update of `rows` consecutive rows from t, with true division.
struct TrueDivisionUpdate {
    struct Make {
        bool tileFactorsOk(std::int32_t, int, const double*, std::int32_t) const { return true; }
        struct TileTest {
            HMM_INLINE void take(V) {}
        };
        TileTest tileTest() const { return TileTest(); }
        int columnFactorLevel(std::int32_t, int, bool, const TileTest&) const { return 0; }
        TrueQuotient operator()(double total, bool) const { return TrueQuotient(total); }
    };
    template <int NF>
    void run(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
             std::int32_t N, std::int32_t t, int rows, const double* totals, double* counts) const {
        countUpdateTiled<NF>(alpha, beta, H, Q, T, N, t, rows, totals, counts, Make{});
    }
    void operator()(const double* alpha, const double* beta, const double* H, const double* Q,
                    std::int32_t T, std::int32_t N, std::int32_t t, int rows, const double* totals,
                    double* counts) const {
        run<0>(alpha, beta, H, Q, T, N, t, rows, totals, counts);
    }
    template <int NF>
    void smallPass(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
                   std::int32_t tBegin, std::int32_t tEnd, double* counts) const {
        countPassRowLanes<NF>(alpha, beta, H, Q, T, tBegin, tEnd, counts, MakeTrueLaneQuotient{});
    }
    // The count rows [tBegin, tEnd) and the posteriors of rows [tBegin - 1, tEnd - 1).
    template <int NF>
    void smallPassWithPosteriors(const double* alpha, const double* beta, const double* H, const double* Q,
                                 std::int32_t T, std::int32_t tBegin, std::int32_t tEnd, double* counts,
                                 double* gamma) const;
    void keptPass(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
                  std::int32_t N, std::int32_t tBegin, std::int32_t tEnd, double* counts) const {
        countPassKept(alpha, beta, H, Q, T, N, tBegin, tEnd, counts, Make{});
    }
};
