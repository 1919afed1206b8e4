// The count update, the count passes and the posterior passes of the exact
// division (exact_quotient.h), for the exact-division targets. Where a target has
// HMM_WIDE_COUNT_PASS, the small models' count pass takes its 512-bit blocks
// (wide::countPass, defined by that target alone).
#ifndef HMM_CORE_GENERIC_EXACT_PASSES_H
#define HMM_CORE_GENERIC_EXACT_PASSES_H

#ifndef HMM_FMA_REGION
#error "exact_passes.h is included by the exact-division targets only"
#endif

#include "generic/counts_kept.h"
#include "generic/counts_small.h"
#include "generic/counts_tiled.h"
#include "generic/exact_quotient.h"
#include "generic/posteriors.h"
#include "generic/row_blocks.h"

HMM_TARGET_BEGIN

// The division of one row of the count update: the range of its x is known from
// its factors when all of them are 0 or within 2^+-125 (rangeKnownQuotient),
// else checked lane by lane; true division when the total is out of range.
struct RowQuotient {
    V b, y, ylo;
    int mode;  // 0: range known, 1: checked lane by lane, 2: true division
    HMM_INLINE V operator()(V x) const {
        if (mode == 0) return rangeKnown(x);
        return mode == 1 ? exactQuotient(x, b, y, ylo) : Simd::div(x, b);
    }
    // The quotient of mode 0, for callers that have checked isRangeKnown() once for
    // a whole tile of rows.
    HMM_INLINE bool isRangeKnown() const { return mode == 0; }
    HMM_INLINE V rangeKnown(V x) const { return rangeKnownQuotient(x, b, y, ylo); }
    // The same when every lane of x is known nonzero (its factors all nonzero and
    // within 2^+-125, so x is within 2^+-500).
    HMM_INLINE V rangeKnownNonzero(V x) const { return nonzeroQuotient(x, b, y, ylo); }
};

struct MakeRowQuotient {
    const double* H;
    const double* beta;
    std::int32_t T, N;
    bool qInRange;
    const double* alpha = nullptr;  // for columnFactorLevel
    bool qNonzero = false;          // no element of Q is zero (for columnFactorLevel)
    // Every factor of the tile's rows: alpha(r-1, ·) in the tile (count doubles,
    // zero padding included), H(r, ·) and beta(r, ·) by columns over the rows.
    HMM_INLINE bool tileFactorsOk(std::int32_t r0, int rows, const double* tile, std::int32_t count) const {
        if (!qInRange) return false;
        bool ok = true;
        std::int32_t k = 0;
        for (; count - k >= W; k += W) ok &= Simd::factorsInRange(Simd::load(tile + k));
        if (k < count) ok &= Simd::factorsInRange(Simd::loadn(tile + k, static_cast<int>(count - k)));
        for (std::int32_t j = 0; j < N; ++j) {
            ok &= Simd::factorsInRange(Simd::loadn(H + r0 + T * j, rows)) &&
                  Simd::factorsInRange(Simd::loadn(beta + r0 + T * j, rows));
        }
        return ok;
    }
    // The same judgement from the matrices' columns: alpha(r-1, ·), H(r, ·) and
    // beta(r, ·) of the rows r0 .. r0+rows-1. 0: not all in range; 1: every factor
    // (and Q's) 0 or within 2^+-125; 2: besides, none of them zero, which is judged
    // only when `whole` (rows == W: no zero padding lanes) and Q has no zero.
    // test: the caller has given it every one of those factors of a whole tile as it
    // read them for its own work, so that the usual case, level 2, needs neither
    // loads of its own nor the tests by vector below (which, when it fails, tell
    // level 1 from 0).
    typedef Simd::NonzeroRangeTest TileTest;
    HMM_INLINE TileTest tileTest() const { return TileTest(); }
    HMM_INLINE int columnFactorLevel(std::int32_t r0, int rows, bool whole, const TileTest& test) const {
        if (!qInRange) return 0;
        if (whole && qNonzero && test.holds()) return 2;
        bool ok = true, nonzero = whole && qNonzero;
        for (std::int32_t j = 0; j < N; ++j) {
            const V a = Simd::loadn(alpha + (r0 - 1) + T * j, rows);
            const V h = Simd::loadn(H + r0 + T * j, rows);
            const V b = Simd::loadn(beta + r0 + T * j, rows);
            ok &= Simd::factorsInRange(a) && Simd::factorsInRange(h) && Simd::factorsInRange(b);
            nonzero &= Simd::allNonzero(a) && Simd::allNonzero(h) && Simd::allNonzero(b);
        }
        return ok ? (nonzero ? 2 : 1) : 0;
    }
    HMM_INLINE RowQuotient operator()(double total, bool factorsOk) const {
        RowQuotient q;
        q.b = Simd::set1(total);
        q.y = Simd::set1(1.0 / total);
        q.ylo = reciprocalLow(q.b, q.y);
        q.mode = !divisorInRange(total) ? 2 : factorsOk ? 0 : 1;
        return q;
    }
};

template <int NF>
inline void exactCountUpdateFixed(const double* alpha, const double* beta, const double* H, const double* Q,
                                  std::int32_t T, std::int32_t N, std::int32_t t, int rows, const double* totals,
                                  double* counts, bool qInRange) {
    countUpdateTiled<NF>(alpha, beta, H, Q, T, N, t, rows, totals, counts,
                         MakeRowQuotient{H, beta, T, NF ? NF : N, qInRange});
}

inline void exactCountPassKept(const double* alpha, const double* beta, const double* H, const double* Q,
                               std::int32_t T, std::int32_t N, std::int32_t tBegin, std::int32_t tEnd,
                               double* counts, bool qInRange) {
    bool qNonzero = true;
    for (std::int32_t k = 0; k < N * N; ++k) qNonzero &= Q[k] != 0.0;
    countPassKept(alpha, beta, H, Q, T, N, tBegin, tEnd, counts,
                  MakeRowQuotient{H, beta, T, N, qInRange, alpha, qNonzero});
}

inline void exactCountUpdate(const double* alpha, const double* beta, const double* H, const double* Q,
                             std::int32_t T, std::int32_t N, std::int32_t t, int rows, const double* totals,
                             double* counts, bool qInRange) {
    bySize<1, kSmallMaxStates>(
        N, [&](auto size) __attribute__((always_inline)) {
            exactCountUpdateFixed<decltype(size)::value>(alpha, beta, H, Q, T, N, t, rows, totals, counts,
                                                         qInRange);
        });
}

// The division of dividedPosteriorBlock: each lane by its own row's sum, exact when
// every live sum is in range (else true division), and then, when besides every
// product of a whole block is nonzero and within the range (the test has taken
// them all), without the lane checks of exactQuotient: fixup would return the
// corrected quotient in every lane.
struct MakeExactRowQuotient {
    typedef Simd::NonzeroQuotientRangeTest BlockTest;
    HMM_INLINE BlockTest blockTest() const { return BlockTest(); }
    struct Quotient {
        V b, y, ylo;
        int mode;  // 0: every x nonzero and in range; 1: x checked lane by lane; 2: true division
        template <class F>
        HMM_INLINE void apply(const F& f) const {
            const V d = b, r = y, rlo = ylo;
            switch (mode) {
                case 0:
                    f([ d, r, rlo ](V x) __attribute__((always_inline)) { return nonzeroQuotient(x, d, r, rlo); });
                    break;
                case 1:
                    f([ d, r, rlo ](V x) __attribute__((always_inline)) { return exactQuotient(x, d, r, rlo); });
                    break;
                default: f([d](V x) __attribute__((always_inline)) { return Simd::div(x, d); }); break;
            }
        }
    };
    HMM_INLINE Quotient operator()(V sum, int n, const BlockTest& test) const {
        const int mode = !Simd::allInRange(sum, n) ? 2 : n == W && test.holds() ? 0 : 1;
        const V y = Simd::div(Simd::set1(1.0), sum);
        return Quotient{sum, y, reciprocalLow(sum, y), mode};
    }
};

// Posteriors with lanes over rows, rows [tBegin, tEnd): each lane has its own
// divisor, the row sum, in one pass (dividedPosteriorBlock). Rows from t0 +
// kPosteriorAhead are prefetched by the block of rows t0 (one line per column of
// alpha, beta and, unless streamed, gamma) while that many rows remain.
// Wide models' large matrices whose columns all start at the same offset within a
// vector (T a multiple of W) have gamma written by streaming stores, as in
// posteriorsWithSums: its lines are not read into the cache before they are
// overwritten, and the trajectory's alpha and beta rows that the count pass has
// just brought in stay there. The first rows up to a vector boundary of gamma form
// a block of their own.
template <bool STREAM>
HMM_INLINE void exactPosteriorBlocks(const double* alpha, const double* beta, std::int32_t T, std::int32_t N,
                                     double* gamma, std::int32_t& t, std::int32_t tEnd) {
    const MakeExactRowQuotient makeQuotient;
    for (; tEnd - t >= W; t += W) {
        const bool ahead = tEnd - t > kPosteriorAhead;
        const auto prefetch = [&](std::int32_t o) __attribute__((always_inline)) {
            if (ahead) {
                __builtin_prefetch(alpha + o + kPosteriorAhead, 0, 3);
                __builtin_prefetch(beta + o + kPosteriorAhead, 0, 3);
                if (!STREAM) __builtin_prefetch(gamma + o + kPosteriorAhead, 1, 3);
            }
        };
        dividedPosteriorBlock<false, STREAM>(alpha, beta, T, N, t, W, gamma, prefetch, makeQuotient);
    }
}

inline void exactPosteriorPass(const double* alpha, const double* beta, std::int32_t T, std::int32_t N,
                               double* gamma, std::int32_t tBegin, std::int32_t tEnd) {
    const MakeExactRowQuotient makeQuotient;
    std::int32_t t = tBegin;
    const auto address = reinterpret_cast<std::uintptr_t>(gamma + tBegin);
    const bool stream = N > 8 && static_cast<std::int64_t>(T) * N >= kStreamedPosteriorElements && T % W == 0 &&
                        address % sizeof(double) == 0;
    if (stream) {
        const auto head = static_cast<std::int32_t>((W - (address / sizeof(double)) % W) % W);
        if (head > 0 && head <= tEnd - t) {
            dividedPosteriorBlock<true, false>(
                alpha, beta, T, N, t, static_cast<int>(head), gamma, [](std::int32_t) {}, makeQuotient);
            t += head;
        }
        exactPosteriorBlocks<true>(alpha, beta, T, N, gamma, t, tEnd);
        Simd::streamFence();
    } else {
        exactPosteriorBlocks<false>(alpha, beta, T, N, gamma, t, tEnd);
    }
    if (t < tEnd) {
        dividedPosteriorBlock<true, false>(
            alpha, beta, T, N, t, static_cast<int>(tEnd - t), gamma, [](std::int32_t) {}, makeQuotient);
    }
}

// The small models' count pass (rows in the lanes): each lane divides by its own
// row's total; when every factor of the tile and Q are 0 or within 2^+-125 only
// zeros need their own lane, else lanes are checked one by one; a tile with a total
// out of range takes true division. When besides no factor is zero (mode 3: Q has
// no zero and the block's factors are positive), no lane needs its own treatment:
// every product is nonzero and within 2^+-500, and zeroFix would return q2.
struct LaneQuotient {
    V b, y, ylo;
    int mode;  // as RowQuotient; 3: range known and no product zero
    HMM_INLINE V operator()(V x) const {
        if (mode == 3) return nonzero(x);
        if (mode == 0) return rangeKnown(x);
        return mode == 1 ? exactQuotient(x, b, y, ylo) : Simd::div(x, b);
    }
    HMM_INLINE V nonzero(V x) const { return nonzeroQuotient(x, b, y, ylo); }
    HMM_INLINE V rangeKnown(V x) const { return rangeKnownQuotient(x, b, y, ylo); }
    // f(division) with the division of this block's mode as its own type, so that
    // a block's quotients run without a test of the mode each (the block's code is
    // compiled once per mode).
    template <class F>
    HMM_INLINE void apply(const F& f) const {
        const LaneQuotient& self = *this;
        switch (mode) {
            case 3: f([&self](V x) { return self.nonzero(x); }); break;
            case 0: f([&self](V x) { return self.rangeKnown(x); }); break;
            case 1: f([&self](V x) { return exactQuotient(x, self.b, self.y, self.ylo); }); break;
            default: f([&self](V x) { return Simd::div(x, self.b); }); break;
        }
    }
};

// Simd::factorsPositiveInRange, which the variants of up to four lanes define.
template <class S>
HMM_INLINE bool positiveFactors(const V* a, const V* h, const V* b, int n) {
    return S::factorsPositiveInRange(a, h, b, n);
}

// BATCHED: the factors judged by one test for the block (Simd::factorsInRange of
// all of them); else vector by vector, which measured faster in the pass that takes
// the posteriors beside the counts. qNonzero: Q in range with no zero element; the
// blocks are then judged for mode 3 first, by a cheaper test than the other modes'
// (whole blocks only: the padding lanes of a partial block are zero), and a block
// that fails it (a zero or negative factor) is judged as before.
template <int NF, bool BATCHED = true>
struct MakeLaneQuotient {
    bool qInRange;
    bool qNonzero = false;
    HMM_INLINE LaneQuotient operator()(V total, int n, const V* a, const V* h, const V* b) const {
        LaneQuotient q;
        q.b = total;
        q.y = Simd::div(Simd::set1(1.0), total);
        q.ylo = reciprocalLow(q.b, q.y);
        if (!Simd::allInRange(total, n)) {
            q.mode = 2;
            return q;
        }
        if constexpr (W <= 4) {
            if (qNonzero && n == W && positiveFactors<Simd>(a, h, b, NF)) {
                q.mode = 3;
                return q;
            }
        }
        bool ok = qInRange;
        if (BATCHED) {
            ok = ok && Simd::factorsInRange(a, h, b, NF);
        } else {
            HMM_UNROLL
            for (int i = 0; i < NF; ++i)
                ok = ok && Simd::factorsInRange(a[i]) && Simd::factorsInRange(h[i]) && Simd::factorsInRange(b[i]);
        }
        q.mode = ok ? 0 : 1;
        return q;
    }
};

// Whether Q's elements are all within 2^+-125 and none is zero (qInRange: they
// are 0 or within 2^+-125), for mode 3 of the small models' count pass.
inline bool qNonzeroInRange(const double* Q, std::int32_t N, bool qInRange) {
    bool nonzero = qInRange;
    for (std::int32_t k = 0; k < N * N; ++k) nonzero &= Q[k] != 0.0;
    return nonzero;
}

// The small models' count pass by blocks of eight rows in 512-bit vectors, which
// the target with HMM_WIDE_COUNT_PASS alone defines (targets/avx2vl_fma).
#ifdef HMM_WIDE_COUNT_PASS
constexpr bool kWideCountPass = true;
#else
constexpr bool kWideCountPass = false;
#endif
namespace wide {
template <int NF, bool POSTERIORS>
void countPass(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
               std::int32_t tBegin, std::int32_t tEnd, double* counts, double* gamma, bool qInRange, bool qNonzero);
}

inline void exactCountPassSmall(const double* alpha, const double* beta, const double* H, const double* Q,
                                std::int32_t T, std::int32_t N, std::int32_t tBegin, std::int32_t tEnd,
                                double* counts, bool qInRange) {
    // Mode 3 for the blocks whose quotients go to the counts by transposes.
    const bool qNonzero = W <= 4 && N <= W && qNonzeroInRange(Q, N, qInRange);
    if constexpr (kWideCountPass) {
        if (N >= 2 && N <= 4) {
            bySize<2, 4>(
                N, [&](auto size) __attribute__((always_inline)) {
                    constexpr int NF = decltype(size)::value;
                    if constexpr (NF > 0) {
                        wide::countPass<NF, false>(alpha, beta, H, Q, T, tBegin, tEnd, counts, nullptr, qInRange,
                                                   qNonzero);
                    }
                });
            return;
        }
    }
    bySize<1, kSmallMaxStates>(
        N, [&](auto size) __attribute__((always_inline)) {
            constexpr int NF = decltype(size)::value;
            if constexpr (NF > 0) {
                countPassRowLanes<NF>(alpha, beta, H, Q, T, tBegin, tEnd, counts,
                                      MakeLaneQuotient<NF>{qInRange, qNonzero});
            }
        });
}

// The posteriors of rows r-1 .. r-2+lanes beside the count pass of rows r ..: the
// alpha rows are the count block's own (a[i] = alpha(r-1 .., i)); the products
// alpha .* beta, their sum over the states from 0 in order, and the division as in
// exactPosteriorPass (with the lane checks). Lanes past the live ones divide 0 by 0 and are never stored.
template <int NF>
struct PosteriorsOfRowsBefore {
    const double* beta;
    double* gamma;
    std::int32_t T;
    HMM_INLINE void operator()(std::int32_t r, int n, const V (&a)[NF]) const {
        V g[NF];
        V sum = Simd::zero();
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) {
            const double* bj = beta + (r - 1) + T * j;
            g[j] = Simd::mul(a[j], n == W ? Simd::load(bj) : Simd::loadn(bj, n));
            sum = Simd::add(sum, g[j]);
        }
        const bool exact = Simd::allInRange(sum, n);
        const V y = Simd::div(Simd::set1(1.0), sum), ylo = reciprocalLow(sum, y);
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) {
            const V q = exact ? exactQuotient(g[j], sum, y, ylo) : Simd::div(g[j], sum);
            double* gj = gamma + (r - 1) + T * j;
            if (n == W) Simd::store(gj, q);
            else Simd::storen(gj, q, n);
        }
    }
};

inline void exactCountPassSmallWithPosteriors(const double* alpha, const double* beta, const double* H,
                                              const double* Q, std::int32_t T, std::int32_t N, std::int32_t tBegin,
                                              std::int32_t tEnd, double* counts, double* gamma, bool qInRange) {
    // Models of up to W states in 256-bit or narrower vectors take the posteriors
    // inside the count pass; any other model runs the two passes in turn.
    if constexpr (W <= 4) {
        if (N <= W) {
            const bool qNonzero = qNonzeroInRange(Q, N, qInRange);
            // Sizes 1 to W-1 by their own kernels; the one left is W. One state
            // takes the four-row blocks even where the 512-bit pass exists.
            bySize<1, W - 1>(
                N, [&](auto size) __attribute__((always_inline)) {
                    constexpr int NF = decltype(size)::value ? decltype(size)::value : W;
                    if constexpr (kWideCountPass && NF > 1) {
                        wide::countPass<NF, true>(alpha, beta, H, Q, T, tBegin, tEnd, counts, gamma, qInRange,
                                                  qNonzero);
                    } else if constexpr (W <= 4) {
                        countPassRowLanes<NF>(alpha, beta, H, Q, T, tBegin, tEnd, counts,
                                              MakeLaneQuotient<NF, false>{qInRange, qNonzero},
                                              PosteriorsOfRowsBefore<NF>{beta, gamma, T});
                    }
                });
            return;
        }
    }
    exactCountPassSmall(alpha, beta, H, Q, T, N, tBegin, tEnd, counts, qInRange);
    if (tBegin < tEnd) exactPosteriorPass(alpha, beta, T, N, gamma, tBegin - 1, tEnd - 1);
}

HMM_TARGET_END

#endif
