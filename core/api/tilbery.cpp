/*
 * Forwards to the transition-count entry of the single-trajectory table, the one that also serves
 * the forward and backward passes for this N.
 */
#include "api/tilbery.h"

#include "dispatch/dispatch.h"

namespace hmm {

void accumulateTransitionCounts(const double* alpha, const double* beta, const double* qst, const double* Q,
                                std::int32_t T, std::int32_t N, double* counts, double* block) {
    singleTrajectoryKernelsFor(N, cpuFeatures())
        .accumulateTransitionCounts(alpha, beta, qst, Q, T, N, counts, block);
}

}  // namespace hmm
