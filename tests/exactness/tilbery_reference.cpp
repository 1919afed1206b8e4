// Copy of the literal transition-count accumulation.
#include "kernels_reference.h"
#include "literal_rows.h"

namespace reference {

// Both output buffers, counts and block, belong to the caller and are handed on as they come.
void accumulateTransitionCountsPlain(const double* alpha, const double* beta, const double* qst,
                                     const double* Q, std::int32_t T, std::int32_t N, double* counts,
                                     double* block) {
    // Plain pointers and integers bring in no other namespace, so this name is looked up in
    // reference first, then globally.
    accumulateTransitionCounts(alpha, beta, qst, Q, T, N, counts, block);
}

}  // namespace reference
