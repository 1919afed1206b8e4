// Expected transition counts from forward and backward variables.
#ifndef HMM_CORE_TRANSITION_COUNTS_H
#define HMM_CORE_TRANSITION_COUNTS_H

#include <cstdint>

namespace hmm {

// Adds, for every row t in [tBegin, tEnd), the normalised block of pair weights
// ((alpha(t-1, i) * Q(i, j)) * H(t, j)) * beta(t, j) to counts. The block's total
// is summed with i outer and j inner; each element is divided by the total.
// block is N-by-N scratch, overwritten at every row.
void countTransitionsOverRows(const double* alpha, const double* beta, const double* H,
                              const double* Q, std::int32_t T, std::int32_t N, std::int32_t tBegin,
                              std::int32_t tEnd, double* counts, double* block);

// The counts of one trajectory covering all T rows.
void accumulateTransitionCounts(const double* alpha, const double* beta, const double* qst,
                                const double* Q, std::int32_t T, std::int32_t N, double* counts,
                                double* block);

}  // namespace hmm

#endif
