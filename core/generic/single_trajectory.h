// Single trajectory with every intermediate: scale factors ca and cb, and the
// transposed copy Qtrans (Qtrans(i, j) = Q(j, i), which is also the forward
// recursion's QT layout). The forward and backward recursions advance together.
#ifndef HMM_CORE_GENERIC_SINGLE_TRAJECTORY_H
#define HMM_CORE_GENERIC_SINGLE_TRAJECTORY_H

#include "generic/forward_rows.h"
#include "generic/row_blocks.h"
#include "generic/small_models.h"
#include "generic/wide_rows.h"

HMM_TARGET_BEGIN

// A single trajectory's first forward row (alpha(0, ·), its sum into ca(0)) and last
// backward row (1/N), stored, and kept in a and b for the recursions.
template <int NF>
HMM_INLINE void smallTrajectoryEnds(const double* qst, std::int32_t T, double* ca, double* alpha, double* beta,
                                    V& a, V& b) {
    const V h0 = gatherStrided(qst, T, NF);
    ca[0] = laneSum<NF>(h0);
    a = Simd::div(h0, Simd::set1(ca[0]));
    scatterStrided(alpha, T, NF, a);
    b = Simd::set1(1.0 / static_cast<double>(NF));
    scatterStrided(beta + (T - 1), T, NF, b);
}

template <int NF>
inline void singleTrajectoryPasses(std::int32_t T, std::int32_t anyN, const double* Q, const double* qst,
                                   double* Qtrans, double* ca, double* alpha, double* cb, double* beta) {
    const std::int32_t N = NF ? NF : anyN;
    transposeInto(Q, N, Qtrans);
    if (T < 1) return;
    cb[T - 1] = static_cast<double>(N);
    if constexpr (NF > 0 && NF <= W) {
        const SmallModel<NF> model(Q);
        V a, b;
        smallTrajectoryEnds<NF>(qst, T, ca, alpha, beta, a, b);
        for (std::int32_t m = 1; m < T; ++m)
            smallStep<NF>(model, qst, T, 0, T, m, a, b, ca[m], cb[T - 1 - m], alpha, beta);
    } else {
        alignas(64) double forwardSums[kRowCapacity];
        alignas(64) double backwardSums[kRowCapacity];
        alignas(64) double stepWeights[kRowCapacity];
        alignas(64) double previous[kRowCapacity];
        alignas(64) double next[kRowCapacity];
        V h[kBlockCapacity];
        for (std::int32_t j = 0; j < kRowCapacity; ++j) previous[j] = next[j] = 0.0;
        double first = 0.0;
        for (std::int32_t j = 0; j < N; ++j) first = first + qst[T * j];
        ca[0] = first;
        for (std::int32_t j = 0; j < N; ++j) previous[j] = alpha[T * j] = qst[T * j] / first;
        const double uniform = 1.0 / static_cast<double>(N);
        for (std::int32_t j = 0; j < N; ++j) next[j] = beta[(T - 1) + T * j] = uniform;
        if (NF == 0 && N <= kRingMaxStates) {
            WideRows wide(N, Q, Qtrans);
            for (std::int32_t j = 0; j < N; ++j) {
                wide.previous[j] = previous[j];
                wide.next[j] = next[j];
            }
            wideTrajectory(
                qst, T, N, 0, T, alpha, beta,
                wide, [&](std::int32_t t, double scale) __attribute__((always_inline)) { ca[t] = scale; },
                [&](std::int32_t t, double sum) __attribute__((always_inline)) { cb[t] = sum; });
            return;
        }
        for (std::int32_t m = 1; m < T; ++m) {
            ca[m] = fusedRows(Qtrans, Q, qst, T, N, m, T - 1 - m, alpha, beta, forwardSums, backwardSums,
                              stepWeights, h, cb[T - 1 - m], previous, next);
        }
    }
}

inline void singleTrajectoryPassesBySize(std::int32_t T, std::int32_t N, const double* Q, const double* qst,
                                         double* Qtrans, double* ca, double* alpha, double* cb, double* beta) {
    bySize<1, kSmallMaxStates>(
        N, [&](auto size) __attribute__((always_inline)) {
            singleTrajectoryPasses<decltype(size)::value>(T, N, Q, qst, Qtrans, ca, alpha, cb, beta);
        });
}

// The posterior of row t from its final rows a = alpha(t, ·) and b = beta(t, ·):
// the products, their sum into s(t), the products divided by it into gamma; ok
// turns false on a sum <= 0 (NaN passes).
template <int NF>
HMM_INLINE void smallPosteriorRow(V a, V b, std::int32_t T, std::int32_t t, double* gamma, double* s, bool& ok) {
    const V p = Simd::mul(a, b);
    const double sum = laneSum<NF>(p);
    s[t] = sum;
    ok = ok && !(sum <= 0.0);
    scatterStrided(gamma + t, T, NF, Simd::div(p, Simd::set1(sum)));
}

// Both passes and the posteriors of one trajectory, for small models (see below).
// Once the two recursions have crossed, each new row meets the other recursion's
// row of the same index, final since it was written: the posteriors of both rows
// are taken there, in the slack of the row-to-row chains, rather than by a pass of
// their own that reads alpha and beta back from memory, at a large fraction of the
// recursions' own time. As in the posterior pass, every
// row's sum is judged only once all are known: when one fails, gamma is rewritten
// as the undivided products.
template <int NF>
inline bool smallTrajectoryWithPosteriors(std::int32_t T, const double* Q, const double* qst, double* Qtrans,
                                          double* ca, double* alpha, double* cb, double* beta, double* gamma,
                                          double* s) {
    transposeInto(Q, NF, Qtrans);
    if (T < 1) return true;
    cb[T - 1] = static_cast<double>(NF);
    const SmallModel<NF> model(Q);
    V a, b;
    smallTrajectoryEnds<NF>(qst, T, ca, alpha, beta, a, b);
    bool ok = true;
    if (T == 1) {
        smallPosteriorRow<NF>(a, b, T, 0, gamma, s, ok);
    } else {
        // Steps before `crossed` meet no final row of the other recursion; with T
        // odd, step (T-1)/2 computes both recursions' middle row.
        const std::int32_t crossed = T / 2;
        std::int32_t m = 1;
        for (; m < crossed; ++m) smallStep<NF>(model, qst, T, 0, T, m, a, b, ca[m], cb[T - 1 - m], alpha, beta);
        if (T % 2 == 1) {
            smallStep<NF>(model, qst, T, 0, T, m, a, b, ca[m], cb[T - 1 - m], alpha, beta);
            smallPosteriorRow<NF>(a, b, T, m, gamma, s, ok);
            ++m;
        }
        // Each step takes the posteriors of the rows of the step before (the rows of
        // step `last`, in lastA and lastB): their operands are then ready well before
        // the chains' next operations instead of contending with them for the units
        // just as the step's divisions end.
        if (m < T) {
            smallStep<NF>(model, qst, T, 0, T, m, a, b, ca[m], cb[T - 1 - m], alpha, beta);
            V lastA = a, lastB = b;
            std::int32_t last = m;
            const auto lastPosteriors = [&]() __attribute__((always_inline)) {
                smallPosteriorRow<NF>(lastA, gatherStrided(beta + last, T, NF), T, last, gamma, s, ok);
                smallPosteriorRow<NF>(gatherStrided(alpha + (T - 1 - last), T, NF), lastB, T, T - 1 - last, gamma,
                                      s, ok);
            };
            for (++m; m < T; ++m) {
                smallStep<NF>(model, qst, T, 0, T, m, a, b, ca[m], cb[T - 1 - m], alpha, beta);
                lastPosteriors();
                lastA = a;
                lastB = b;
                last = m;
            }
            lastPosteriors();
        }
    }
    if (!ok) {
        for (std::int64_t k = 0; k < static_cast<std::int64_t>(T) * NF; ++k) gamma[k] = alpha[k] * beta[k];
    }
    return ok;
}

// Models up to this size take their posteriors inside the recursions. Beyond it
// the rows' gathers, scatters and lane sums cost the chains more than the pass
// they replace.
constexpr int kFusedPosteriorMaxStates = 4;

// forwardBackwardPasses followed by posteriorPass (their contracts, their results):
// fused for models of at most W and kFusedPosteriorMaxStates states, the two in
// turn otherwise, the posteriors by the variant's own pass.
template <class Posteriors>
inline bool singleTrajectoryWithPosteriorsBySize(std::int32_t T, std::int32_t N, const double* Q, const double* qst,
                                                 double* Qtrans, double* ca, double* alpha, double* cb,
                                                 double* beta, double* gamma, double* s,
                                                 const Posteriors& posteriors) {
    constexpr int fused = W < kFusedPosteriorMaxStates ? W : kFusedPosteriorMaxStates;
    return bySize<1, fused>(
        N, [&](auto size) __attribute__((always_inline)) {
            constexpr int NF = decltype(size)::value;
            if constexpr (NF > 0) {
                return smallTrajectoryWithPosteriors<NF>(T, Q, qst, Qtrans, ca, alpha, cb, beta, gamma, s);
            } else {
                singleTrajectoryPassesBySize(T, N, Q, qst, Qtrans, ca, alpha, cb, beta);
                return posteriors(T, N, alpha, beta, gamma, s);
            }
        });
}

HMM_TARGET_END

#endif
