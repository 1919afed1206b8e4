#ifndef HMM_TARGET_REGION
#error "generic headers are included by the target sources only, inside their namespace"
#endif
// The decoders' entries of a target (dispatch/targets.h), after viterbi.h. The
// fast paths need no candidate row.

void multiTrajectoryViterbi(const double* Q, const double* lnH, std::int32_t T, std::int32_t N, const double* ends,
                            std::int32_t K, std::int32_t* path, double* previous, double* current,
                            std::int32_t* back, double*) {
    multiViterbiBySize(Q, lnH, T, N, ends, K, path, previous, current, back);
}

void singleTrajectoryViterbi(const double* Q, const double* lnqst, std::int32_t T, std::int32_t N, double* path,
                             double* previous, double* current, double* back, double*) {
    singleViterbiBySize(Q, lnqst, T, N, path, previous, current, back);
}
