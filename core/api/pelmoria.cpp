/*
 * Each call looks up the single-trajectory table for N afresh and forwards its arguments, so
 * separate forward-backward and posterior calls run the same variant when given the same N.
 */
#include "api/pelmoria.h"

#include "dispatch/dispatch.h"

namespace hmm {

void forwardBackwardPasses(std::int32_t T, std::int32_t N, const double* Q, const double* qst, double* Qtrans,
                           double* ca, double* alpha, double* cb, double* beta) {
    // The fast paths hold rows in fixed local buffers of up to 256 states, so N = 257 gets the
    // plain table here.
    singleTrajectoryKernelsFor(N, cpuFeatures()).forwardBackwardPasses(T, N, Q, qst, Qtrans, ca, alpha, cb, beta);
}

bool posteriorPass(std::int32_t T, std::int32_t N, const double* alpha, const double* beta, double* gamma,
                   double* s) {
    return singleTrajectoryKernelsFor(N, cpuFeatures()).posteriorPass(T, N, alpha, beta, gamma, s);
}

bool forwardBackwardWithPosteriors(std::int32_t T, std::int32_t N, const double* Q, const double* qst,
                                   double* Qtrans, double* ca, double* alpha, double* cb, double* beta,
                                   double* gamma, double* s) {
    return singleTrajectoryKernelsFor(N, cpuFeatures())
        .forwardBackwardWithPosteriors(T, N, Q, qst, Qtrans, ca, alpha, cb, beta, gamma, s);
}

}  // namespace hmm
