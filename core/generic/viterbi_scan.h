// The log-domain Viterbi step's rules, lanes over the target states j: each lane
// gives the plain scan's result over the predecessors i (a candidate replaces the
// lane's best only when strictly greater, so the lowest i wins a tie and a NaN
// never wins), the scan split into parts as proved below; and the row mean that
// centres the scores.
#ifndef HMM_CORE_GENERIC_VITERBI_SCAN_H
#define HMM_CORE_GENERIC_VITERBI_SCAN_H

#include "generic/row_blocks.h"

HMM_TARGET_BEGIN

constexpr std::int32_t kViterbiMaxStates = kViterbiFastMaxStates;

// x / N for every lane. When N is a power of two, 1/N is a double and x * (1/N) is
// the same real number as x / N, so both round to the same bits (subnormal results,
// infinities, NaN and signed zeros included): the multiplication is used then, as
// it is far shorter on the recursion's critical path.
HMM_INLINE V divideByCount(V x, std::int32_t N) {
    if ((N & (N - 1)) == 0) return Simd::mul(x, Simd::set1(1.0 / static_cast<double>(N)));
    return Simd::div(x, Simd::set1(static_cast<double>(N)));
}

// A row's shares of its mean: x / N in the lanes of finite scores, +0.0 in those of
// infinities and NaN. Adding +0.0 to the running mean leaves it as it is, so the
// sum over every lane is the sum over the finite scores alone, bit for bit: the mean
// starts at +0.0 and, rounding to nearest, a sum is -0.0 only when both of its
// terms are, so the mean is never -0.0, the one value that +0.0 would change.
HMM_INLINE V meanShares(V x, V quotients) { return Simd::finiteOnly(quotients, x); }

// Mean of the finite scores of x[0 .. N-1]: each divided by N, then added in
// ascending order onto 0.
HMM_INLINE double scoreMean(const double* x, std::int32_t N) {
    alignas(64) double q[kViterbiMaxStates];
    const std::int32_t nb = blockCount(N);
    for (std::int32_t b = 0; b < nb; ++b) {
        const V v = Simd::loadn(x + b * W, lanesOfBlock(N, b));
        Simd::store(q + b * W, meanShares(v, divideByCount(v, N)));
    }
    double m = 0.0;
    for (std::int32_t j = 0; j < N; ++j) m = m + q[j];
    return m;
}

// Strict-maximum scans split into parts. The plain scan starts from candidate 0
// and lets a later candidate replace the best only when strictly greater; so its
// result is candidate 0 when that is NaN, and otherwise the first candidate (lowest
// index) of largest value among the non-NaN ones (+0 and -0 being equal, the first
// keeps its bits). A later part scanned from "no candidate yet", i.e. from -Inf,
// gives the first largest of its own non-NaN candidates, or -Inf when it has none
// above -Inf (and -Inf never replaces anything). Taking the later part's best only
// where it is strictly greater than the earlier part's best then gives the plain
// scan's result over both: if candidate 0 is NaN, nothing is greater than it; else
// the later part wins exactly when its largest exceeds every earlier candidate, and
// a tie keeps the earlier (lower) index. The rule is associative, so the parts can
// be combined as a tree in index order, the left part always the earlier one.
//
// Simd::max(c, best) is c > best ? c : best, the plain replacement of the value;
// the index follows the same comparison. Only the max feeds the next row, so the
// comparisons and index selections stay off the row-to-row chain.
struct ScanState {
    V best, from;
};

HMM_INLINE ScanState laterWins(const ScanState& earlier, const ScanState& later) {
    const typename Simd::Mask m = Simd::greater(later.best, earlier.best);
    return ScanState{Simd::max(later.best, earlier.best), Simd::select(m, later.from, earlier.from)};
}

// x / N for every lane, the rule of divideByCount with its choice made once.
struct DivideByCount {
    V divisor, inverse;
    bool byInverse;
    explicit DivideByCount(std::int32_t N)
        : divisor(Simd::set1(static_cast<double>(N))),
          inverse(Simd::set1(1.0 / static_cast<double>(N))),
          byInverse((N & (N - 1)) == 0) {}
    HMM_INLINE V operator()(V x) const { return byInverse ? Simd::mul(x, inverse) : Simd::div(x, divisor); }
};

// The scans of candidates c[u][LO .. HI) of U independent rows: from c[u][LO] when
// FIRST, else from -Inf. The first part is cheaper by one step, so it takes the
// larger half. The U rows go stage by stage, so that their operations alternate in
// program order: one whole row after the other, the first row's operations, most of
// them waiting on its chain, fill the scheduler and the second row's cannot start.
template <int NF, int U, int LO, int HI, bool FIRST>
HMM_INLINE void scanParts(const V (&c)[U][NF], ScanState (&out)[U]) {
    if constexpr (HI - LO == 1) {
        HMM_UNROLL
        for (int u = 0; u < U; ++u) {
            if constexpr (FIRST) {
                out[u] = ScanState{c[u][LO], Simd::set1(static_cast<double>(LO))};
            } else {
                out[u] = ScanState{Simd::max(c[u][LO], Simd::set1(-__builtin_inf())),
                                   Simd::set1(static_cast<double>(LO))};
            }
        }
    } else {
        constexpr int MID = FIRST ? LO + (HI - LO + 1) / 2 : LO + (HI - LO) / 2;
        ScanState earlier[U];
        scanParts<NF, U, LO, MID, FIRST>(c, earlier);
        if constexpr (HI - MID == 1) {
            // A single later candidate needs no start of its own: c > best is
            // false for a NaN c.
            HMM_UNROLL
            for (int u = 0; u < U; ++u) {
                out[u] = laterWins(earlier[u], ScanState{c[u][MID], Simd::set1(static_cast<double>(MID))});
            }
        } else {
            ScanState later[U];
            scanParts<NF, U, MID, HI, false>(c, later);
            HMM_UNROLL
            for (int u = 0; u < U; ++u) out[u] = laterWins(earlier[u], later[u]);
        }
    }
}

HMM_TARGET_END

#endif
