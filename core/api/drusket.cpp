/*
 * Decodes one trajectory through the table chosen for N; no layout is chosen, and above 64 states
 * the plain loops serve.
 */
#include "api/drusket.h"

#include "dispatch/dispatch.h"

namespace hmm {

void singleTrajectoryViterbi(const double* Q, const double* lnqst, std::int32_t T, std::int32_t N, double* path,
                             double* previous, double* current, double* back, double* candidate) {
    viterbiKernelsFor(N, cpuFeatures())
        .singleTrajectoryViterbi(Q, lnqst, T, N, path, previous, current, back, candidate);
}

}  // namespace hmm
