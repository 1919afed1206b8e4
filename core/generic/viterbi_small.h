// The decoders of models of at most W states: a row's scores in one vector, the
// model's rows of Q in registers, and the backpointers packed into words that the
// backtracking reads without the backpointer matrix.
#ifndef HMM_CORE_GENERIC_VITERBI_SMALL_H
#define HMM_CORE_GENERIC_VITERBI_SMALL_H

#include "generic/row_blocks.h"
#include "generic/viterbi_scan.h"
#include "plain/viterbi_step.h"

HMM_TARGET_BEGIN

// Models of at most W states: rows in registers. A row's raw scores x (one lane
// per state) give the next row: centring, then the candidates and their scan.
template <int NF>
struct SmallViterbi {
    V toRow[NF];
    explicit SmallViterbi(const double* Q) {
        HMM_UNROLL
        for (int i = 0; i < NF; ++i) toRow[i] = gatherStrided(Q + i, NF, NF);
    }
    // set1(m), m the plain mean of the finite scores: each divided by N, added in
    // ascending order onto 0.0.
    HMM_INLINE static V meanOf(V x) {
        const V q = meanShares(x, divideByCount(x, NF));
        double m = 0.0;
        HMM_UNROLL
        for (int l = 0; l < NF; ++l) m = m + q[l];
        return Simd::set1(m);
    }
    HMM_INLINE static V centred(V x) { return Simd::sub(x, meanOf(x)); }
    // The raw scores of the next row of U independent trajectories, in place, from
    // their raw scores x and the next row's emissions h; from: the backpointers.
    // The centred scores come one broadcast per predecessor: set1(x_i) - set1(m)
    // is, lane by lane, the plain x_i - m, and the broadcasts of x do not wait for
    // the mean, so the lane shuffles run beside the mean's additions.
    template <int U>
    HMM_INLINE void advance(V (&x)[U], const V (&h)[U], V (&from)[U]) const {
        V xb[U][NF], q[U], c[U][NF];
        double m[U];
        HMM_UNROLL
        for (int u = 0; u < U; ++u) {
            q[u] = meanShares(x[u], divideByCount(x[u], NF));
            m[u] = 0.0;
        }
        HMM_UNROLL
        for (int i = 0; i < NF; ++i) {
            HMM_UNROLL
            for (int u = 0; u < U; ++u) xb[u][i] = Simd::set1(x[u][i]);
        }
        HMM_UNROLL
        for (int l = 0; l < NF; ++l) {
            HMM_UNROLL
            for (int u = 0; u < U; ++u) m[u] = m[u] + q[u][l];
        }
        HMM_UNROLL
        for (int u = 0; u < U; ++u) {
            const V mb = Simd::set1(m[u]);
            HMM_UNROLL
            for (int i = 0; i < NF; ++i) c[u][i] = Simd::sub(xb[u][i], mb);
        }
        HMM_UNROLL
        for (int i = 0; i < NF; ++i) {
            HMM_UNROLL
            for (int u = 0; u < U; ++u) c[u][i] = Simd::add(Simd::add(c[u][i], toRow[i]), h[u]);
        }
        ScanState s[U];
        scanParts<NF, U, 0, NF, true>(c, s);
        HMM_UNROLL
        for (int u = 0; u < U; ++u) {
            x[u] = s[u].best;
            from[u] = s[u].from;
        }
    }
};

template <int NF, class Index>
HMM_INLINE void storeBack(Index* back, std::int32_t T, V from) {
    HMM_UNROLL
    for (int l = 0; l < NF; ++l) back[T * l] = static_cast<Index>(from[l]);
}

// Backtracking for models of at most 8 states without reading the backpointer
// matrix. Row t's backpointers, kBits each, are packed into one word kept in
// path[t - 1] (a slot that the backtracking overwrites only after reading it), so
// each backtracking step is a shift and a mask of a word whose load does not wait
// for the previous step; reading back(t + 1, path(t + 1)) instead is a chain of
// dependent loads through a T-by-N matrix mostly out of cache. The backpointer
// matrix is still written in full. The word holds whole numbers below 2^24, exact
// in a double for the double path.
template <int NF>
struct PackedBack {
    static constexpr int kBits = NF <= 2 ? 1 : NF <= 4 ? 2 : 3;
    // Writes row t's backpointers (whole numbers in the lanes of from) to back(t, ·)
    // (back points at row t) and returns them packed, kBits each, state 0 lowest.
    HMM_INLINE static std::int32_t store(std::int32_t* back, std::int32_t T, V from) {
        alignas(64) std::int32_t idx[W];
        Simd::storeInt32(idx, from);
        std::int32_t word = 0;
        HMM_UNROLL
        for (int l = 0; l < NF; ++l) {
            back[T * l] = idx[l];
            word |= idx[l] << (kBits * l);
        }
        return word;
    }
    HMM_INLINE static std::int32_t store(double* back, std::int32_t T, V from) {
        storeBack<NF>(back, T, from);
        alignas(64) std::int32_t idx[W];
        Simd::storeInt32(idx, from);
        std::int32_t word = 0;
        HMM_UNROLL
        for (int l = 0; l < NF; ++l) word |= idx[l] << (kBits * l);
        return word;
    }
    HMM_INLINE static std::int32_t unpack(std::int32_t word, std::int32_t state) {
        return (word >> (kBits * state)) & ((1 << kBits) - 1);
    }
    // The double path holds the word's bits, not its value, until backtracking
    // overwrites the slot: no conversion in either direction.
    HMM_INLINE static void keep(double* slot, std::int32_t word) {
        const std::int64_t bits = word;
        __builtin_memcpy(slot, &bits, sizeof bits);
    }
    HMM_INLINE static std::int32_t kept(const double* slot) {
        std::int64_t bits;
        __builtin_memcpy(&bits, slot, sizeof bits);
        return static_cast<std::int32_t>(bits);
    }
};

// The multi-trajectory decoder of a model of at most W states, rows in registers.
// Trajectories share nothing, so two (or three) are decoded at once: their
// row-to-row chains run side by side.
template <int NF>
HMM_INLINE void smallMultiViterbi(const double* Q, const double* lnH, std::int32_t T, const double* ends,
                                  std::int32_t K, std::int32_t* path, double* current, std::int32_t* back) {
    const SmallViterbi<NF> model(Q);
    auto row = [&](V & x, std::int32_t t) __attribute__((always_inline)) {
        V xs[1] = {x}, from[1];
        const V h[1] = {gatherStrided(lnH + t, T, NF)};
        model.template advance<1>(xs, h, from);
        x = xs[0];
        path[t - 1] = PackedBack<NF>::store(back + t, T, from[0]);
    };
    auto rows = [&](V & x1, std::int32_t t1, V & x2, std::int32_t t2) __attribute__((always_inline)) {
        V xs[2] = {x1, x2}, from[2];
        const V h[2] = {gatherStrided(lnH + t1, T, NF), gatherStrided(lnH + t2, T, NF)};
        model.template advance<2>(xs, h, from);
        x1 = xs[0];
        x2 = xs[1];
        path[t1 - 1] = PackedBack<NF>::store(back + t1, T, from[0]);
        path[t2 - 1] = PackedBack<NF>::store(back + t2, T, from[1]);
    };
    auto rows3 = [&](V(&x)[3], const std::int32_t(&t)[3]) __attribute__((always_inline)) {
        V from[3];
        const V h[3] = {gatherStrided(lnH + t[0], T, NF), gatherStrided(lnH + t[1], T, NF),
                        gatherStrided(lnH + t[2], T, NF)};
        model.template advance<3>(x, h, from);
        HMM_UNROLL
        for (int u = 0; u < 3; ++u) path[t[u] - 1] = PackedBack<NF>::store(back + t[u], T, from[u]);
    };
    auto finish = [&](V cur, std::int32_t b, std::int32_t e) {
        Simd::storen(current, cur, NF);
        std::int32_t s = firstLargest(current, NF);
        path[e - 1] = s + 1;
        for (std::int32_t t = e - 2; t >= b; --t) {
            s = PackedBack<NF>::unpack(path[t], s);
            path[t] = s + 1;
        }
    };
    std::int32_t b = 0;
    std::int32_t k = 0;
    // Models of up to four states leave room for a third trajectory, whose chain
    // fills more of the core; wider ones would spill their registers.
    if constexpr (NF <= 4) {
        for (; k + 2 < K; k += 3) {
            std::int32_t bs[3], es[3];
            V cur[3];
            std::int32_t both = 0;
            HMM_UNROLL
            for (int u = 0; u < 3; ++u) {
                bs[u] = u == 0 ? b : es[u - 1];
                es[u] = static_cast<std::int32_t>(ends[k + u]);
                cur[u] = gatherStrided(lnH + bs[u], T, NF);
                const std::int32_t len = es[u] - bs[u];
                both = u == 0 || len < both ? len : both;
            }
            for (std::int32_t m = 1; m < both; ++m) {
                const std::int32_t t[3] = {bs[0] + m, bs[1] + m, bs[2] + m};
                rows3(cur, t);
            }
            for (int u = 0; u < 3; ++u) {
                for (std::int32_t t = bs[u] + (both > 1 ? both : 1); t < es[u]; ++t) row(cur[u], t);
                finish(cur[u], bs[u], es[u]);
            }
            b = es[2];
        }
    }
    for (; k + 1 < K; k += 2) {
        const auto e1 = static_cast<std::int32_t>(ends[k]);
        const auto e2 = static_cast<std::int32_t>(ends[k + 1]);
        const std::int32_t b1 = b, b2 = e1;
        V cur1 = gatherStrided(lnH + b1, T, NF);
        V cur2 = gatherStrided(lnH + b2, T, NF);
        const std::int32_t both = (e1 - b1 < e2 - b2 ? e1 - b1 : e2 - b2);
        for (std::int32_t m = 1; m < both; ++m) rows(cur1, b1 + m, cur2, b2 + m);
        for (std::int32_t t = b1 + (both > 1 ? both : 1); t < e1; ++t) row(cur1, t);
        for (std::int32_t t = b2 + (both > 1 ? both : 1); t < e2; ++t) row(cur2, t);
        finish(cur1, b1, e1);
        finish(cur2, b2, e2);
        b = e2;
    }
    for (; k < K; ++k) {
        const auto e = static_cast<std::int32_t>(ends[k]);
        V cur = gatherStrided(lnH + b, T, NF);
        for (std::int32_t t = b + 1; t < e; ++t) row(cur, t);
        finish(cur, b, e);
        b = e;
    }
    // Rows after the last end were never written.
    for (std::int32_t t = b; t < T; ++t) path[t] = path[t] + 1;
}

// The single-trajectory decoder of a model of at most W states.
template <int NF>
HMM_INLINE void smallSingleViterbi(const double* Q, const double* lnqst, std::int32_t T, double* path,
                                   double* previous, double* current, double* back) {
    const SmallViterbi<NF> model(Q);
    // The same recursion on raw scores as the multi-trajectory decoder: each row
    // is centred once, here when the next row is computed from it, and the last
    // one at the end.
    V raw[1] = {gatherStrided(lnqst, T, NF)};
    for (std::int32_t t = 1; t < T; ++t) {
        V from[1];
        const V h[1] = {gatherStrided(lnqst + t, T, NF)};
        model.template advance<1>(raw, h, from);
        PackedBack<NF>::keep(path + (t - 1), PackedBack<NF>::store(back + t, T, from[0]));
    }
    const V cur = SmallViterbi<NF>::centred(raw[0]);
    Simd::storen(current, cur, NF);
    Simd::storen(previous, cur, NF);
    std::int32_t s = firstLargest(current, NF);
    path[T - 1] = 1.0 + static_cast<double>(s);
    for (std::int32_t t = T - 2; t >= 0; --t) {
        s = PackedBack<NF>::unpack(PackedBack<NF>::kept(path + t), s);
        path[t] = 1.0 + static_cast<double>(s);
    }
}

HMM_TARGET_END

#endif
