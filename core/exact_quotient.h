// Correctly rounded quotients x / b from one reciprocal per divisor, for the
// division-bound passes (count update, posterior normalisation).
//
// Included by the fused-multiply-add sources only (exact_quotient_*.cpp), inside
// their own namespace, after `struct Simd` with the extra operations fmadd(a, b, c)
// = a*b + c and fnmadd(a, b, c) = c - a*b, each rounded once, zeroQuotient(x, b)
// (x with the sign of b added: x / b for x = +-0), zeroFix() and fixup() below.
//
// The sequence, for a divisor b: once per divisor, a split reciprocal
//   y = RN(1/b) (one true division),  e = RN(1 - b*y),  ylo = RN(e*y);
// then for each x
//   q = RN(x*y + RN(x*ylo)),  r = RN(x - q*b),  result RN(q + r*y).
// Why the result is RN(x / b), the quotient true division returns (u = 2^-53):
//  * Markstein's theorem: if y is within half an ulp of 1/b and q within one ulp of
//    x/b, then x - q*b is a double and RN(q + (x - q*b)*y) = RN(x/b).
//  * With x = 1 and q = y, the theorem makes 1 - b*y a double: e is exact and
//    |e| <= u. Since 1/b = y / (1 - e) = y (1 + e + e^2 + ...), y + ylo is within
//    (e^2 + u|e|)(1 + u) <= 2^-105 of 1/b, relatively.
//  * x*y + RN(x*ylo) = x (y + ylo) + x*ylo*d = (x/b)(1 + f) with |f| <= 2^-104
//    (|d| <= u and |x*ylo| <= 2^-52 |x/b|), give or take 2^-1075 if x*ylo is
//    subnormal, which is below 2^-75 |x/b| as |x/b| >= 2^-1000 (range below).
//  * So the exact sum lies within 2^-75 |x/b| of x/b, far closer than half the gap
//    from either double around x/b to its next neighbour (at least 2^-54 |x/b|),
//    and q, its single rounding, is one of those two doubles: within one ulp of
//    x/b. By the theorem, r is exact and the result is RN(x/b).
// Conditions of the proof: round to nearest, and no overflow or underflow in any
// step but x*ylo (covered above), which holds when 2^-500 <= |x| <= 2^500 and
// 2^-500 <= |b| <= 2^500: y and the quotients lie within 2^+-1001; e is 0 or at
// least 2^-106 in magnitude (b*y is a multiple of 2^-106 here), so ylo is 0 or at
// least 2^-607; a nonzero residual r is at least 2^-606; all normal. Outside that
// range true division is used: for the divisor (zero, subnormal, tiny, huge,
// infinite, NaN) for the whole row, for x lane by lane; x = +-0 takes
// zeroQuotient(x, b), the exact and correctly signed zero.
// The exactness check compares the sequence with true division on 10^9 random and
// adversarial pairs (tests/reference/exact_division_check.cpp).

#ifndef HMM_EXACT_QUOTIENT_VARIANT
#error "exact_quotient.h is included by the fused-multiply-add sources only"
#endif

constexpr double kExactLow = 0x1p-500;
constexpr double kExactHigh = 0x1p500;

inline bool divisorInRange(double b) {
    const double a = b < 0.0 ? -b : b;
    return a >= kExactLow && a <= kExactHigh;  // false for NaN
}

// The low part of the split reciprocal, given y = RN(1/b).
HMM_INLINE V reciprocalLow(V b, V y) { return Simd::mul(Simd::fnmadd(b, y, Simd::set1(1.0)), y); }

// RN(x / b) for lanes of x known to be nonzero and within the range, given y and
// ylo of b. Four steps on the multiply pipes, and no compare or blend.
HMM_INLINE V nonzeroQuotient(V x, V b, V y, V ylo) {
    const V q = Simd::fmadd(x, y, Simd::mul(x, ylo));
    return Simd::fmadd(Simd::fnmadd(q, b, x), y, q);
}

// The correctly rounded x / b for every lane; every lane of b must be within the
// range above.
HMM_INLINE V exactQuotient(V x, V b, V y, V ylo) {
    // zeros, and lanes of x outside the range
    return Simd::fixup(x, b, Simd::zeroQuotient(x, b), nonzeroQuotient(x, b, y, ylo));
}

// The same for lanes of x known to be 0 or within the range: only zeros need their
// own lane.
HMM_INLINE V rangeKnownQuotient(V x, V b, V y, V ylo) {
    return Simd::zeroFix(x, Simd::zeroQuotient(x, b), nonzeroQuotient(x, b, y, ylo));
}

// Rows whose factors are known to keep every x in range: a product
// ((a*q)*h)*b of factors each 0 or within 2^-125 .. 2^125 in magnitude is +-0 or
// within 2^-500 .. 2^500 (rounding is monotonic and the bounds are doubles), so only
// zeros need their own lane.
constexpr double kFactorLow = 0x1p-125;
constexpr double kFactorHigh = 0x1p125;

inline bool factorInRange(double f) {
    const double a = f < 0.0 ? -f : f;
    return a == 0.0 || (a >= kFactorLow && a <= kFactorHigh);  // false for NaN
}

inline bool factorsInRange(const double* p, std::int32_t stride, std::int32_t n) {
    bool ok = true;
    for (std::int32_t k = 0; k < n; ++k) ok &= factorInRange(p[stride * k]);
    return ok;
}

// One divisor for a whole row.
struct ExactQuotient {
    V b, y, ylo;
    bool exact;
    explicit ExactQuotient(double total)
        : b(Simd::set1(total)), y(Simd::set1(1.0 / total)), ylo(reciprocalLow(b, y)), exact(divisorInRange(total)) {}
    HMM_INLINE V operator()(V x) const { return exact ? exactQuotient(x, b, y, ylo) : Simd::div(x, b); }
};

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
                                  std::int32_t T, std::int32_t N, std::int32_t t, int rows,
                                  const double* totals, double* counts, bool qInRange) {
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
                             std::int32_t T, std::int32_t N, std::int32_t t, int rows,
                             const double* totals, double* counts, bool qInRange) {
#define HMM_CU(n) exactCountUpdateFixed<n>(alpha, beta, H, Q, T, N, t, rows, totals, counts, qInRange)
    HMM_BY_MODEL_SIZE(N, HMM_CU);
#undef HMM_CU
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
                case 0: f([d, r, rlo](V x) __attribute__((always_inline)) { return nonzeroQuotient(x, d, r, rlo); }); break;
                case 1: f([d, r, rlo](V x) __attribute__((always_inline)) { return exactQuotient(x, d, r, rlo); }); break;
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
            dividedPosteriorBlock<true, false>(alpha, beta, T, N, t, static_cast<int>(head), gamma,
                                               [](std::int32_t) {}, makeQuotient);
            t += head;
        }
        exactPosteriorBlocks<true>(alpha, beta, T, N, gamma, t, tEnd);
        Simd::streamFence();
    } else {
        exactPosteriorBlocks<false>(alpha, beta, T, N, gamma, t, tEnd);
    }
    if (t < tEnd) {
        dividedPosteriorBlock<true, false>(alpha, beta, T, N, t, static_cast<int>(tEnd - t), gamma,
                                           [](std::int32_t) {}, makeQuotient);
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
            for (int i = 0; i < NF; ++i) ok = ok && Simd::factorsInRange(a[i]) && Simd::factorsInRange(h[i]) &&
                                               Simd::factorsInRange(b[i]);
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

#ifdef HMM_EXACT_QUOTIENT_WIDE_COUNTS
namespace wide {
template <int NF, bool POSTERIORS>
void countPass(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
               std::int32_t tBegin, std::int32_t tEnd, double* counts, double* gamma, bool qInRange, bool qNonzero);
}
#endif

inline void exactCountPassSmall(const double* alpha, const double* beta, const double* H, const double* Q,
                                std::int32_t T, std::int32_t N, std::int32_t tBegin, std::int32_t tEnd,
                                double* counts, bool qInRange) {
    // Mode 3 for the blocks whose quotients go to the counts by transposes.
    const bool qNonzero = W <= 4 && N <= W && qNonzeroInRange(Q, N, qInRange);
#define HMM_CS(n) \
    countPassRowLanes<n>(alpha, beta, H, Q, T, tBegin, tEnd, counts, MakeLaneQuotient<n>{qInRange, qNonzero})
#ifdef HMM_EXACT_QUOTIENT_WIDE_COUNTS
#define HMM_CW(n) wide::countPass<n, false>(alpha, beta, H, Q, T, tBegin, tEnd, counts, nullptr, qInRange, qNonzero)
    switch (N) {
        case 2: HMM_CW(2); return;
        case 3: HMM_CW(3); return;
        case 4: HMM_CW(4); return;
        default: break;
    }
#undef HMM_CW
#endif
    switch (N) {
        case 1: HMM_CS(1); break;
        case 2: HMM_CS(2); break;
        case 3: HMM_CS(3); break;
        case 4: HMM_CS(4); break;
        case 5: HMM_CS(5); break;
        case 6: HMM_CS(6); break;
        case 7: HMM_CS(7); break;
        case 8: HMM_CS(8); break;
        default: break;
    }
#undef HMM_CS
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
            if (n == W) Simd::store(gj, q); else Simd::storen(gj, q, n);
        }
    }
};

#ifdef HMM_EXACT_QUOTIENT_WIDE_COUNTS
// The small models' count pass with eight rows in the lanes of a 512-bit vector, for
// the AVX2 kernels built for CPUs with AVX-512 (exact_quotient_avx2vl.cpp): each
// block's products, totals and quotients take half the instructions of two blocks
// of four rows, on a core whose units are 512 bits wide. Only blocks of eight rows
// whose every factor is positive and within 2^+-125, with Q in range and without a
// zero, and whose totals are all within the exact division's range, run here (the
// quotients then need no lane of their own: mode 3 of LaneQuotient); any other
// block, and the last rows, run the four-row blocks above, on the same counts, so
// every cell still takes its rows in order and every quotient is the true one.
// The counts are kept as pairs of columns, C[p] = [column 2p | column 2p+1] (lanes
// over the source states i, the same layout as the four-row blocks' c[j]).

// GCC 12 takes the undefined vectors that its 512-bit intrinsics pass for their
// unused merge operand for uninitialised values once they are inlined here.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace wide {

typedef __m512d Z;

HMM_INLINE Z nonzeroQuotient(Z x, Z b, Z y, Z ylo) {
    const Z q = _mm512_fmadd_pd(x, y, _mm512_mul_pd(x, ylo));
    return _mm512_fmadd_pd(_mm512_fnmadd_pd(q, b, x), y, q);
}

HMM_INLINE __mmask8 inRange(Z x) {
    const Z ax = _mm512_abs_pd(x);
    return _mm512_cmp_pd_mask(ax, _mm512_set1_pd(kExactLow), _CMP_GE_OQ) &
           _mm512_cmp_pd_mask(ax, _mm512_set1_pd(kExactHigh), _CMP_LE_OQ);
}

HMM_INLINE Z reciprocal(Z b) { return _mm512_div_pd(_mm512_set1_pd(1.0), b); }
HMM_INLINE Z reciprocalLow(Z b, Z y) { return _mm512_mul_pd(_mm512_fnmadd_pd(b, y, _mm512_set1_pd(1.0)), y); }

// exactQuotient of eight lanes: zeros take x with b's sign added, lanes of x
// outside the range true division.
HMM_INLINE Z exactQuotient(Z x, Z b, Z y, Z ylo) {
    const __mmask8 zero = _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_EQ_OQ);
    const __m512i sign = _mm512_and_si512(_mm512_castpd_si512(b), _mm512_set1_epi64(INT64_MIN));
    const Z z = _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(x), sign));
    Z q = _mm512_mask_mov_pd(nonzeroQuotient(x, b, y, ylo), zero, z);
    const __mmask8 good = inRange(x) | zero;
    if (good != 0xFF) q = _mm512_mask_div_pd(q, static_cast<__mmask8>(~good), x, b);
    return q;
}

// v[l] = lanes l of v[0..7] (moves bits only).
HMM_INLINE void transpose(Z* v) {
    const Z t0 = _mm512_unpacklo_pd(v[0], v[1]), t1 = _mm512_unpackhi_pd(v[0], v[1]);
    const Z t2 = _mm512_unpacklo_pd(v[2], v[3]), t3 = _mm512_unpackhi_pd(v[2], v[3]);
    const Z t4 = _mm512_unpacklo_pd(v[4], v[5]), t5 = _mm512_unpackhi_pd(v[4], v[5]);
    const Z t6 = _mm512_unpacklo_pd(v[6], v[7]), t7 = _mm512_unpackhi_pd(v[6], v[7]);
    const Z u0 = _mm512_shuffle_f64x2(t0, t2, 0x88), u1 = _mm512_shuffle_f64x2(t0, t2, 0xDD);
    const Z u2 = _mm512_shuffle_f64x2(t1, t3, 0x88), u3 = _mm512_shuffle_f64x2(t1, t3, 0xDD);
    const Z u4 = _mm512_shuffle_f64x2(t4, t6, 0x88), u5 = _mm512_shuffle_f64x2(t4, t6, 0xDD);
    const Z u6 = _mm512_shuffle_f64x2(t5, t7, 0x88), u7 = _mm512_shuffle_f64x2(t5, t7, 0xDD);
    v[0] = _mm512_shuffle_f64x2(u0, u4, 0x88);
    v[4] = _mm512_shuffle_f64x2(u0, u4, 0xDD);
    v[2] = _mm512_shuffle_f64x2(u1, u5, 0x88);
    v[6] = _mm512_shuffle_f64x2(u1, u5, 0xDD);
    v[1] = _mm512_shuffle_f64x2(u2, u6, 0x88);
    v[5] = _mm512_shuffle_f64x2(u2, u6, 0xDD);
    v[3] = _mm512_shuffle_f64x2(u3, u7, 0x88);
    v[7] = _mm512_shuffle_f64x2(u3, u7, 0xDD);
}

// The posteriors of the eight rows r-1 .. r+6 (a[j] = alpha(r-1 .., j)), as
// PosteriorsOfRowsBefore.
template <int NF>
HMM_INLINE void posteriorsOfRowsBefore(const double* beta, double* gamma, std::int32_t T, std::int32_t r,
                                       const Z (&a)[NF]) {
    Z g[NF];
    Z sum = _mm512_setzero_pd();
    HMM_UNROLL
    for (int j = 0; j < NF; ++j) {
        g[j] = _mm512_mul_pd(a[j], _mm512_loadu_pd(beta + (r - 1) + T * j));
        sum = _mm512_add_pd(sum, g[j]);
    }
    const bool exact = inRange(sum) == 0xFF;
    const Z y = reciprocal(sum), ylo = reciprocalLow(sum, y);
    HMM_UNROLL
    for (int j = 0; j < NF; ++j) {
        const Z q = exact ? exactQuotient(g[j], sum, y, ylo) : _mm512_div_pd(g[j], sum);
        _mm512_storeu_pd(gamma + (r - 1) + T * j, q);
    }
}

constexpr int pairsOf(int NF) { return (NF + 1) / 2; }

template <int NF>
HMM_INLINE void toPairs(const V (&c)[NF], Z (&C)[pairsOf(NF)]) {
    C[0] = _mm512_insertf64x4(_mm512_castpd256_pd512(c[0]), NF > 1 ? c[NF > 1 ? 1 : 0] : Simd::zero(), 1);
    if constexpr (NF > 2) {
        C[NF > 2 ? 1 : 0] = _mm512_insertf64x4(_mm512_castpd256_pd512(c[2]), NF > 3 ? c[3] : Simd::zero(), 1);
    }
}

template <int NF>
HMM_INLINE void fromPairs(const Z (&C)[pairsOf(NF)], V (&c)[NF]) {
    HMM_UNROLL
    for (int j = 0; j < NF; ++j) {
        c[j] = j % 2 ? _mm512_extractf64x4_pd(C[j / 2], 1) : _mm512_castpd512_pd256(C[j / 2]);
    }
}

// Rows [tBegin, tEnd) of the count pass, and with POSTERIORS the posteriors of rows
// [tBegin - 1, tEnd - 1) (see exactCountPassSmallWithPosteriors).
template <int NF, bool POSTERIORS>
inline void countPass(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
                      std::int32_t tBegin, std::int32_t tEnd, double* counts, double* gamma, bool qInRange,
                      bool qNonzero) {
    const MakeLaneQuotient<NF, !POSTERIORS> makeQuotient{qInRange, qNonzero};
    std::int32_t t = tBegin;
    if (tEnd - t >= 8) {
        V c[NF];
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) c[j] = Simd::loadn(counts + NF * j, NF);
        Z C[pairsOf(NF)];
        toPairs<NF>(c, C);
        Z q[NF][NF];
        HMM_UNROLL
        for (int i = 0; i < NF; ++i) {
            HMM_UNROLL
            for (int j = 0; j < NF; ++j) q[i][j] = _mm512_set1_pd(Q[i + NF * j]);
        }
        const __m512i lowBits = _mm512_castpd_si512(_mm512_set1_pd(kFactorLow));
        const __m512i span = _mm512_sub_epi64(_mm512_castpd_si512(_mm512_set1_pd(kFactorHigh)), lowBits);
        for (; tEnd - t >= 8; t += 8) {
            if (tEnd - t > kCountAhead) {
                prefetchRow(alpha + (t - 1 + kCountAhead), T, NF);
                prefetchRow(H + (t + kCountAhead), T, NF);
                prefetchRow(beta + (t + kCountAhead), T, NF);
            }
            Z a[NF], h[NF], b[NF];
            // Every factor positive and within 2^+-125: its bits minus those of
            // 2^-125, as an unsigned integer, at most the span (factorsPositiveInRange).
            __m512i top = _mm512_setzero_si512();
            HMM_UNROLL
            for (int i = 0; i < NF; ++i) {
                a[i] = _mm512_loadu_pd(alpha + (t - 1) + T * i);
                h[i] = _mm512_loadu_pd(H + t + T * i);
                b[i] = _mm512_loadu_pd(beta + t + T * i);
                top = _mm512_max_epu64(top, _mm512_sub_epi64(_mm512_castpd_si512(a[i]), lowBits));
                top = _mm512_max_epu64(top, _mm512_sub_epi64(_mm512_castpd_si512(h[i]), lowBits));
                top = _mm512_max_epu64(top, _mm512_sub_epi64(_mm512_castpd_si512(b[i]), lowBits));
            }
            if (POSTERIORS) posteriorsOfRowsBefore<NF>(beta, gamma, T, t, a);
            Z x[NF][NF];
            Z total = _mm512_setzero_pd();
            HMM_UNROLL
            for (int i = 0; i < NF; ++i) {
                HMM_UNROLL
                for (int j = 0; j < NF; ++j) {
                    x[i][j] = _mm512_mul_pd(_mm512_mul_pd(_mm512_mul_pd(a[i], q[i][j]), h[j]), b[j]);
                    total = _mm512_add_pd(total, x[i][j]);
                }
            }
            if (qNonzero && _mm512_cmpgt_epu64_mask(top, span) == 0 && inRange(total) == 0xFF) {
                const Z y = reciprocal(total), ylo = reciprocalLow(total, y);
                // The pairs of columns one after the other, p fixed at compile time.
                const auto pair = [&](auto pc) __attribute__((always_inline)) {
                    constexpr int p = decltype(pc)::value;
                    Z v[8];
                    HMM_UNROLL
                    for (int k = 0; k < 8; ++k) {
                        const int i = k % 4, j = 2 * p + k / 4;
                        v[k] = i < NF && j < NF ? nonzeroQuotient(x[i < NF ? i : 0][j < NF ? j : 0], total, y, ylo)
                                                : _mm512_setzero_pd();
                    }
                    transpose(v);  // v[l]: row t + l's quotients, lanes over the cells of the pair
                    HMM_UNROLL
                    for (int l = 0; l < 8; ++l) C[p] = _mm512_add_pd(v[l], C[p]);
                };
                pair(std::integral_constant<int, 0>());
                if constexpr (NF > 2) pair(std::integral_constant<int, (NF > 2 ? 1 : 0)>());
            } else {
                fromPairs<NF>(C, c);
                countCellLanesBlock<NF, 2, true>(alpha, beta, H, Q, T, t, W, c, makeQuotient, NoRowExtra{});
                toPairs<NF>(c, C);
            }
        }
        fromPairs<NF>(C, c);
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) Simd::storen(counts + NF * j, c[j], NF);
    }
    if (t < tEnd) {
        if (POSTERIORS) {
            countPassRowLanes<NF>(alpha, beta, H, Q, T, t, tEnd, counts, makeQuotient,
                                  PosteriorsOfRowsBefore<NF>{beta, gamma, T});
        } else {
            countPassRowLanes<NF>(alpha, beta, H, Q, T, t, tEnd, counts, makeQuotient);
        }
    }
}

}  // namespace wide
#pragma GCC diagnostic pop
#endif

inline void exactCountPassSmallWithPosteriors(const double* alpha, const double* beta, const double* H,
                                              const double* Q, std::int32_t T, std::int32_t N, std::int32_t tBegin,
                                              std::int32_t tEnd, double* counts, double* gamma, bool qInRange) {
    // Models of up to W states in 256-bit or narrower vectors take the posteriors
    // inside the count pass; any other model runs the two passes in turn.
    if constexpr (W <= 4) {
        if (N <= W) {
            const bool qNonzero = qNonzeroInRange(Q, N, qInRange);
#define HMM_CP(n)                                                                                          \
    countPassRowLanes<n>(alpha, beta, H, Q, T, tBegin, tEnd, counts, MakeLaneQuotient<n, false>{qInRange, qNonzero}, \
                         PosteriorsOfRowsBefore<n>{beta, gamma, T})
#ifdef HMM_EXACT_QUOTIENT_WIDE_COUNTS
#define HMM_CW(n) wide::countPass<n, true>(alpha, beta, H, Q, T, tBegin, tEnd, counts, gamma, qInRange, qNonzero)
#else
#define HMM_CW(n) HMM_CP(n)
#endif
            switch (N) {
                case 1: HMM_CP(1); break;
                case 2: HMM_CW(2); break;
                case 3: HMM_CW(3); break;
                default: HMM_CW(W); break;
            }
#undef HMM_CW
#undef HMM_CP
            return;
        }
    }
    exactCountPassSmall(alpha, beta, H, Q, T, N, tBegin, tEnd, counts, qInRange);
    if (tBegin < tEnd) exactPosteriorPass(alpha, beta, T, N, gamma, tBegin - 1, tEnd - 1);
}
