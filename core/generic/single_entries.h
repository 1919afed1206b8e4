#ifndef HMM_TARGET_REGION
#error "generic headers are included by the target sources only, inside their namespace"
#endif
// The single-trajectory and transition-count entries of a target
// (dispatch/targets.h), after the target's divisions (true_division.h or
// exact_calls.h).

void forwardBackwardPasses(std::int32_t T, std::int32_t N, const double* Q, const double* qst, double* Qtrans,
                           double* ca, double* alpha, double* cb, double* beta) {
    singleTrajectoryPassesBySize(T, N, Q, qst, Qtrans, ca, alpha, cb, beta);
}

bool posteriorPass(std::int32_t T, std::int32_t N, const double* alpha, const double* beta, double* gamma,
                   double* s) {
    return checkedPosteriors(T, N, alpha, beta, gamma, s, PosteriorsWithSums{});
}

bool forwardBackwardWithPosteriors(std::int32_t T, std::int32_t N, const double* Q, const double* qst,
                                   double* Qtrans, double* ca, double* alpha, double* cb, double* beta,
                                   double* gamma, double* s) {
    return singleTrajectoryWithPosteriorsBySize(T, N, Q, qst, Qtrans, ca, alpha, cb, beta, gamma, s,
                                                posteriorPass);
}

void accumulateTransitionCounts(const double* alpha, const double* beta, const double* qst, const double* Q,
                                std::int32_t T, std::int32_t N, double* c, double*) {
    transitionCounts(alpha, beta, qst, Q, T, N, c, countUpdate(true, Q, N));
}
