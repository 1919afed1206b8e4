// The single-trajectory and transition-count kernel group of a target: its
// entries of dispatch/targets.h.
#ifndef HMM_CORE_GENERIC_SINGLE_ENTRIES_H
#define HMM_CORE_GENERIC_SINGLE_ENTRIES_H

#include "dispatch/targets.h"
#include "generic/counts.h"
#include "generic/division.h"
#include "generic/posteriors.h"
#include "generic/single_trajectory.h"

// Gives the single-trajectory, posterior and count templates plain function entries for this
// target, the combined entry falling back on the separate posterior entry for larger models.
HMM_TARGET_BEGIN

void forwardBackwardPasses(std::int32_t T, std::int32_t N, const double* Q, const double* qst, double* Qtrans,
                           double* ca, double* alpha, double* cb, double* beta) {
    // Qtrans is filled even when T < 1; the other outputs are then left untouched.
    singleTrajectoryPassesBySize(T, N, Q, qst, Qtrans, ca, alpha, cb, beta);
}

bool posteriorPass(std::int32_t T, std::int32_t N, const double* alpha, const double* beta, double* gamma,
                   double* s) {
    return checkedPosteriors(T, N, alpha, beta, gamma, s, PosteriorsWithSums{});
}

bool forwardBackwardWithPosteriors(std::int32_t T, std::int32_t N, const double* Q, const double* qst,
                                   double* Qtrans, double* ca, double* alpha, double* cb, double* beta,
                                   double* gamma, double* s) {
    // posteriorPass runs only when N exceeds the smaller of W and 4: with W = 2, N = 3 runs both
    // passes and then calls it, while N = 2 takes its posteriors inside the recursions.
    return singleTrajectoryWithPosteriorsBySize(T, N, Q, qst, Qtrans, ca, alpha, cb, beta, gamma, s, posteriorPass);
}

void accumulateTransitionCounts(const double* alpha, const double* beta, const double* qst, const double* Q,
                                std::int32_t T, std::int32_t N, double* c, double*) {
    // Here qst comes before Q, the reverse of the passes above; both are const double*, so a swap
    // would still compile.
    transitionCounts(alpha, beta, qst, Q, T, N, c, countUpdate(true, Q, N));
}

HMM_TARGET_END

#endif
