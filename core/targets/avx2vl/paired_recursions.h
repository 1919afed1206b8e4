// Single-trajectory recursions of models of up to four states with the forward and
// the backward recursion paired in 128-bit vectors: state k's vector holds
// [alpha(t, k), beta(T-1-t, k)], the rows of one step of both recursions.
//
// Why: a 256-bit row of SmallModel broadcasts lanes on its row-to-row chain (each
// previous value, then the row's scale), and a shuffle between arithmetic costs
// about three cycles there, a cross-lane one about five. Paired, every operand
// lines up without one: the forward term (alpha(t-1, m) * Q(m, k)) * H(t, k) and,
// for row u = T-1-t, the backward term (beta(u+1, m) * H(u+1, m)) * Q(k, m) are both
// two products of the vector of state m, by [Q(m, k), H(u+1, m)] and then
// [H(t, k), Q(k, m)]; the row sums ((x0 + x1) + x2) + x3 of both recursions come out
// of the same lane-wise additions, one per lane, each already in the lane its
// divisions need. Every product and sum is the one SmallModel forms, in the same
// order, lane by lane.
//
// The cost is the divisions: one per state and step, and the divider takes a new one
// only every four cycles or so, so the last state's value arrives that much later
// on the chain. At one to three states the pairs win; at four the staggered
// divisions and the 16 pairs of Q, which no longer all fit in registers beside the
// step's values, eat the gain, so four states keep SmallModel (docs/performance.md,
// "Measurements behind the code's choices").
//
// Used by this target alone: its 128-bit operations are SSE4.1's (blend, loaddup),
// which every CPU that runs it has.
#ifndef HMM_CORE_TARGETS_AVX2VL_PAIRED_RECURSIONS_H
#define HMM_CORE_TARGETS_AVX2VL_PAIRED_RECURSIONS_H

#include <immintrin.h>

#include "generic/row_blocks.h"
#include "generic/single_trajectory.h"

HMM_TARGET_BEGIN

// Models of up to this many states take the paired recursions.
constexpr int kPairedMaxStates = 3;

template <int NF>
struct PairedRecursions {
    __m128d pair[NF][NF];  // [Q(m, k), Q(k, m)] for source m and target k

    explicit PairedRecursions(const double* Q) {
        HMM_UNROLL
        for (int m = 0; m < NF; ++m) {
            HMM_UNROLL
            for (int k = 0; k < NF; ++k) pair[m][k] = _mm_set_pd(Q[k + NF * m], Q[m + NF * k]);
        }
    }

    // Forward row t and backward row T-1-t from x (the rows of the step before),
    // into x; their sums (the forward scale, the backward row sum) in the lanes of
    // the result.
    HMM_INLINE __m128d step(const double* H, std::int32_t T, std::int32_t t, __m128d (&x)[NF]) const {
        const std::int32_t tb = T - 1 - t;
        __m128d acc[NF];
        HMM_UNROLL
        for (int k = 0; k < NF; ++k) acc[k] = _mm_setzero_pd();
        HMM_UNROLL
        for (int m = 0; m < NF; ++m) {
            const __m128d next = _mm_loaddup_pd(H + (tb + 1) + T * m);
            HMM_UNROLL
            for (int k = 0; k < NF; ++k) {
                const __m128d h = _mm_loaddup_pd(H + t + T * k);
                const __m128d first = _mm_blend_pd(pair[m][k], next, 2);
                const __m128d second = _mm_blend_pd(pair[m][k], h, 1);
                acc[k] = _mm_add_pd(acc[k], _mm_mul_pd(_mm_mul_pd(x[m], first), second));
            }
        }
        // Both lanes' sums start from lane 0 of the row itself: see accumulatedLaneSum.
        __m128d sum = acc[0];
        HMM_UNROLL
        for (int k = 1; k < NF; ++k) sum = _mm_add_pd(sum, acc[k]);
        HMM_UNROLL
        for (int k = 0; k < NF; ++k) x[k] = _mm_div_pd(acc[k], sum);
        return sum;
    }
};

// Stores step t's rows: alpha(t, ·) from the low lanes, beta(T-1-t, ·) from the high.
template <int NF>
HMM_INLINE void storePairedRows(const __m128d (&x)[NF], std::int32_t T, std::int32_t t, double* alpha,
                                double* beta) {
    HMM_UNROLL
    for (int k = 0; k < NF; ++k) {
        _mm_store_sd(alpha + t + T * k, x[k]);
        _mm_storeh_pd(beta + (T - 1 - t) + T * k, x[k]);
    }
}

// smallTrajectoryEnds into pairs.
template <int NF>
HMM_INLINE void pairedTrajectoryEnds(const double* qst, std::int32_t T, double* ca, double* alpha, double* beta,
                                     __m128d (&x)[NF]) {
    double first = 0.0;
    HMM_UNROLL
    for (int k = 0; k < NF; ++k) first = first + qst[T * k];
    ca[0] = first;
    const double uniform = 1.0 / static_cast<double>(NF);
    HMM_UNROLL
    for (int k = 0; k < NF; ++k) {
        const double a = qst[T * k] / first;
        alpha[T * k] = a;
        beta[(T - 1) + T * k] = uniform;
        x[k] = _mm_set_pd(uniform, a);
    }
}

template <int NF>
HMM_INLINE void pairedStep(const PairedRecursions<NF>& model, const double* qst, std::int32_t T, std::int32_t m,
                           __m128d (&x)[NF], double* ca, double* alpha, double* cb, double* beta) {
    const __m128d sums = model.step(qst, T, m, x);
    _mm_store_sd(ca + m, sums);
    _mm_storeh_pd(cb + (T - 1 - m), sums);
    storePairedRows<NF>(x, T, m, alpha, beta);
}

// singleTrajectoryPasses for NF <= 4, paired.
template <int NF>
inline void pairedTrajectoryPasses(std::int32_t T, const double* Q, const double* qst, double* Qtrans, double* ca,
                                   double* alpha, double* cb, double* beta) {
    transposeInto(Q, NF, Qtrans);
    if (T < 1) return;
    cb[T - 1] = static_cast<double>(NF);
    const PairedRecursions<NF> model(Q);
    __m128d x[NF];
    pairedTrajectoryEnds<NF>(qst, T, ca, alpha, beta, x);
    for (std::int32_t m = 1; m < T; ++m) pairedStep<NF>(model, qst, T, m, x, ca, alpha, cb, beta);
}

// smallTrajectoryWithPosteriors, paired: the same steps, and the same posteriors of
// the rows of the step before once the recursions have crossed, their rows read
// back from the matrices (off the chains).
template <int NF>
inline bool pairedTrajectoryWithPosteriors(std::int32_t T, const double* Q, const double* qst, double* Qtrans,
                                           double* ca, double* alpha, double* cb, double* beta, double* gamma,
                                           double* s) {
    transposeInto(Q, NF, Qtrans);
    if (T < 1) return true;
    cb[T - 1] = static_cast<double>(NF);
    const PairedRecursions<NF> model(Q);
    __m128d x[NF];
    pairedTrajectoryEnds<NF>(qst, T, ca, alpha, beta, x);
    bool ok = true;
    const auto posteriorOf = [&](std::int32_t t) __attribute__((always_inline)) {
        smallPosteriorRow<NF>(gatherStrided(alpha + t, T, NF), gatherStrided(beta + t, T, NF), T, t, gamma, s, ok);
    };
    if (T == 1) {
        posteriorOf(0);
    } else {
        const std::int32_t crossed = T / 2;
        std::int32_t m = 1;
        for (; m < crossed; ++m) pairedStep<NF>(model, qst, T, m, x, ca, alpha, cb, beta);
        if (T % 2 == 1) {
            pairedStep<NF>(model, qst, T, m, x, ca, alpha, cb, beta);
            posteriorOf(m);
            ++m;
        }
        if (m < T) {
            pairedStep<NF>(model, qst, T, m, x, ca, alpha, cb, beta);
            std::int32_t last = m;
            for (++m; m < T; ++m) {
                pairedStep<NF>(model, qst, T, m, x, ca, alpha, cb, beta);
                posteriorOf(last);
                posteriorOf(T - 1 - last);
                last = m;
            }
            posteriorOf(last);
            posteriorOf(T - 1 - last);
        }
    }
    if (!ok) {
        for (std::int64_t k = 0; k < static_cast<std::int64_t>(T) * NF; ++k) gamma[k] = alpha[k] * beta[k];
    }
    return ok;
}

HMM_TARGET_END

#endif
