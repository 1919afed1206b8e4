#ifndef HMM_TARGET_REGION
#error "generic headers are included by the target sources only, inside their namespace"
#endif
// The multi-trajectory entry of a target (dispatch/targets.h), after the target's
// divisions (true_division.h or exact_calls.h).

void multiTrajectoryForwardBackward(const double* Q, const double* H, std::int32_t T, std::int32_t N,
                                    const double* ends, std::int32_t K, bool countsWanted, bool posteriorsWanted,
                                    double* L, double* counts, double* gamma, double* alpha, double* beta,
                                    double* xi) {
    forwardBackwardBySize(Q, H, T, N, ends, K, countsWanted, posteriorsWanted, L, counts, gamma, alpha, beta, xi,
                          countUpdate(countsWanted, Q, N), Posteriors{});
}
