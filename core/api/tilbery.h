// Expected transition counts of one trajectory from its forward and backward variables.
#ifndef HMM_CORE_API_TILBERY_H
#define HMM_CORE_API_TILBERY_H

#include <cstdint>

namespace hmm {

// Adds, for every row t in 1 .. T-1, the normalised block of pair weights
// ((alpha(t-1, i) * Q(i, j)) * qst(t, j)) * beta(t, j) to counts. The block's total
// is summed with i outer and j inner; each element is divided by the total.
// block is N-by-N scratch (the fast paths need none).
void accumulateTransitionCounts(const double* alpha, const double* beta, const double* qst, const double* Q,
                                std::int32_t T, std::int32_t N, double* counts, double* block);

}  // namespace hmm

#endif
