// The multi-trajectory kernel group of a target: its entry of dispatch/targets.h.
#ifndef HMM_CORE_GENERIC_MULTI_ENTRIES_H
#define HMM_CORE_GENERIC_MULTI_ENTRIES_H

#include "dispatch/targets.h"
#include "generic/division.h"
#include "generic/multi_trajectory.h"

// Binds the driver templates to one plain function per target, supplying the count update and the
// posterior stage that the trajectory loop calls.
HMM_TARGET_BEGIN

void multiTrajectoryForwardBackward(const double* Q, const double* H, std::int32_t T, std::int32_t N,
                                    const double* ends, std::int32_t K, bool countsWanted, bool posteriorsWanted,
                                    double* L, double* counts, double* gamma, double* alpha, double* beta,
                                    double* xi) {
    // Beyond the small models, xi must hold N * N doubles even without counts, since the driver
    // keeps Q's transpose there, and log scales are added to *L's existing value.
    forwardBackwardBySize(Q, H, T, N, ends, K, countsWanted, posteriorsWanted, L, counts, gamma, alpha, beta, xi,
                          countUpdate(countsWanted, Q, N), Posteriors{});
}

HMM_TARGET_END

#endif
