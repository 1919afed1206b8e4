// The divisions of a target that divides with true division only (no FMA: SSE2,
// NEON): the quotients of the count passes and of the posteriors, and the names
// the group entries (multi_entries.h, single_entries.h) take them by.
#ifndef HMM_CORE_GENERIC_TRUE_DIVISION_H
#define HMM_CORE_GENERIC_TRUE_DIVISION_H

#include "generic/row_blocks.h"
#include "generic/counts_kept.h"
#include "generic/counts_small.h"
#include "generic/counts_tiled.h"
#include "generic/posteriors.h"

// Supplies the division policies that the shared count and posterior templates take as arguments.
// A factory is handed a total, or a vector of totals, and returns a small quotient object; the
// template then applies that object to its elements. Every quotient here is one Simd::div, so the
// hooks through which a template asks about tiles, blocks or ranges answer with constants. The
// objects hold nothing but their divisor, so they can be built afresh for each call.
HMM_TARGET_BEGIN

// The quotient x / total of every element, as true division.
struct TrueQuotient {
    V divisor;
    // Gives divisor no total, so an object made this way must be assigned before it divides.
    TrueQuotient() = default;
    explicit TrueQuotient(double total) : divisor(Simd::set1(total)) {}
    HMM_INLINE V operator()(V x) const { return Simd::div(x, divisor); }
    // False for every total, yet both rangeKnown forms below compute the same quotient as
    // operator(), so the result does not depend on which one is called.
    HMM_INLINE bool isRangeKnown() const { return false; }
    HMM_INLINE V rangeKnown(V x) const { return Simd::div(x, divisor); }
    HMM_INLINE V rangeKnownNonzero(V x) const { return Simd::div(x, divisor); }
};

// Here each lane has its own divisor, where TrueQuotient broadcasts one: x = {6, 8} over d = {2,
// 4} gives {3, 2}.
struct TrueLaneQuotient {
    V d;
    HMM_INLINE V operator()(V x) const { return Simd::div(x, d); }
    template <class F>
    HMM_INLINE void apply(const F& f) const {
        f(*this);
    }
};
struct MakeTrueLaneQuotient {
    // Only total matters; the int and the three A arguments complete the call's signature and are
    // ignored.
    template <class A>
    HMM_INLINE TrueLaneQuotient operator()(V total, int, const A&, const A&, const A&) const {
        return TrueLaneQuotient{total};
    }
};

// The update of `rows` consecutive rows from t, with true division.
struct TrueDivisionUpdate {
    struct Make {
        // Accepts every tile without looking at its factors; likewise TileTest discards what it
        // takes and the column level is always 0.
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
    void operator()(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
                    std::int32_t N, std::int32_t t, int rows, const double* totals, double* counts) const {
        // NF = 0 leaves the state count to the run-time N.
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
                                 double* gamma) const {
        smallPass<NF>(alpha, beta, H, Q, T, tBegin, tEnd, counts);
        // Count row t goes with posterior row t - 1: tBegin = 1, tEnd = 5 counts rows 1 to 4 and
        // fills posteriors 0 to 3. A non-empty range must therefore start at 1 or later, and an
        // empty one skips the posteriors.
        if (tBegin < tEnd) posteriorRows(alpha, beta, T, NF, gamma, tBegin - 1, tEnd - 1);
    }
    void keptPass(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
                  std::int32_t N, std::int32_t tBegin, std::int32_t tEnd, double* counts) const {
        countPassKept(alpha, beta, H, Q, T, N, tBegin, tEnd, counts, Make{});
    }
};

struct TrueDivisionPosteriors {
    void operator()(const double* alpha, const double* beta, std::int32_t T, std::int32_t N, double* gamma,
                    std::int32_t tBegin, std::int32_t tEnd) const {
        posteriorRows(alpha, beta, T, N, gamma, tBegin, tEnd);
    }
};

// True division by the sums in the lanes.
struct MakeTrueRowQuotient {
    struct BlockTest {
        HMM_INLINE void take(V) {}
    };
    HMM_INLINE BlockTest blockTest() const { return BlockTest(); }
    struct Quotient {
        V b;
        template <class F>
        HMM_INLINE void apply(const F& f) const {
            // The lambda captures this local vector by value, so it does not reach b through the
            // object.
            const V d = b;
            f([d](V x) __attribute__((always_inline)) { return Simd::div(x, d); });
        }
    };
    HMM_INLINE Quotient operator()(V sum, int, const BlockTest&) const { return Quotient{sum}; }
};

struct TrueDivisionPosteriorsWithSums {
    bool operator()(const double* alpha, const double* beta, std::int32_t T, std::int32_t N, double* gamma,
                    double* s, std::int32_t tBegin, std::int32_t tEnd) const {
        // The bool comes straight from posteriorsWithSums, so callers must take its meaning from
        // there.
        return posteriorsWithSums(alpha, beta, T, N, gamma, s, tBegin, tEnd, MakeTrueRowQuotient{});
    }
};

typedef TrueDivisionPosteriors Posteriors;
typedef TrueDivisionPosteriorsWithSums PosteriorsWithSums;
// The arguments do not affect the result: the same stateless update serves every model.
inline TrueDivisionUpdate countUpdate(bool, const double*, std::int32_t) { return TrueDivisionUpdate{}; }

HMM_TARGET_END

#endif
