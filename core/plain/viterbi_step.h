// The log-domain Viterbi step and the row centring shared by the single- and the
// multi-trajectory decoders.
//
// The two decoders centre their rows at different moments (and so get different
// results once a row holds infinities); the arithmetic of the centring itself and
// of the step is the same for both and must stay bit for bit as written here.
#ifndef HMM_CORE_PLAIN_VITERBI_STEP_H
#define HMM_CORE_PLAIN_VITERBI_STEP_H

#include <cstdint>

namespace hmm {

// True for every score but an infinity or a NaN (x - x is then NaN), without a call
// into the math library, which the decoders do not link.
inline bool isFiniteScore(double x) { return x - x == 0.0; }

// Mean of the finite scores among x[0], x[stride], ..., x[(N-1)*stride]: each is
// divided by N (not by how many are finite) before it is added, in ascending order,
// onto 0.0. Only finite scores count: a -Inf score is a state the row cannot be in
// (a zero probability), and were it averaged in, the mean would be -Inf and the
// centred row all NaN and +Inf, losing every distinction between the states that
// are possible. A row without a finite score has the mean 0.0.
inline double rowMean(const double* x, std::int32_t stride, std::int32_t N) {
    const double n = static_cast<double>(N);
    double m = 0.0;
    for (std::int32_t j = 0; j < N; ++j) {
        const double score = x[j * stride];
        if (isFiniteScore(score)) {
            m = m + (score / n);
        }
    }
    return m;
}

// centred[j] = x[j * stride] - (their mean). centred may be x itself (stride 1): the
// mean is complete before the first score changes.
inline void centreRow(const double* x, std::int32_t stride, std::int32_t N, double* centred) {
    const double m = rowMean(x, stride, N);
    for (std::int32_t j = 0; j < N; ++j) {
        centred[j] = x[j * stride] - m;
    }
}

// Index of the first largest of scores[0 .. N-1] (N >= 1): a later score wins only
// when strictly greater, so the lowest index wins a tie and a NaN never wins.
inline std::int32_t firstLargest(const double* scores, std::int32_t N) {
    std::int32_t best = 0;
    double bestScore = scores[0];
    for (std::int32_t j = 1; j < N; ++j) {
        if (scores[j] > bestScore) {
            best = j;
            bestScore = scores[j];
        }
    }
    return best;
}

// Scores of row t of a T-by-N trajectory from the scores of row t - 1:
//   candidate(i) = (previous(i) + Q(i, j)) + lnE(t, j)
//   current(j)   = the first largest candidate, back(t, j) = its predecessor i.
// candidate is N doubles of scratch. Index is the element type of the backpointer
// matrix (32-bit integers or doubles holding whole numbers).
template <typename Index>
inline void viterbiStep(const double* Q, const double* lnE, std::int32_t T, std::int32_t N, std::int32_t t,
                        const double* previous, double* current, double* candidate, Index* back) {
    for (std::int32_t j = 0; j < N; ++j) {
        const double emission = lnE[t + T * j];
        const double* toJ = Q + N * j;  // column j: every step into state j
        for (std::int32_t i = 0; i < N; ++i) {
            candidate[i] = (previous[i] + toJ[i]) + emission;
        }
        const std::int32_t from = firstLargest(candidate, N);
        current[j] = candidate[from];
        back[t + T * j] = static_cast<Index>(from);
    }
}

}  // namespace hmm

#endif
