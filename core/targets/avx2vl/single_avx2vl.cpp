// The half-width table's single-trajectory recursions: those of the AVX2 target,
// compiled again for CPUs with AVX-512. At four states the two recursions with
// their fused posteriors keep about twenty vectors live, and with 16 registers some
// of them go through the stack on the row-to-row chains. Models of one to three
// states run the paired recursions of generic/small_paired.h.
#include "dispatch/dispatch.h"
#if HMM_X86_TARGETS
#include "begin.h"
#include "generic/row_blocks.h"
#include "generic/forward_rows.h"
#include "generic/wide_rows.h"
#include "generic/counts.h"
#include "generic/posteriors.h"
#include "generic/small_models.h"
#include "generic/multi_trajectory.h"
#include "generic/single_trajectory.h"
#include "generic/small_paired.h"
#include "generic/exact_calls.h"

namespace {

bool checkedExactPosteriors(std::int32_t T, std::int32_t N, const double* alpha, const double* beta, double* gamma,
                            double* s) {
    return checkedPosteriors(T, N, alpha, beta, gamma, s, ExactPosteriorsWithSums{});
}

}  // namespace

void forwardBackwardPasses(std::int32_t T, std::int32_t N, const double* Q, const double* qst, double* Qtrans,
                           double* ca, double* alpha, double* cb, double* beta) {
    switch (N) {
        case 1: return pairedTrajectoryPasses<1>(T, Q, qst, Qtrans, ca, alpha, cb, beta);
        case 2: return pairedTrajectoryPasses<2>(T, Q, qst, Qtrans, ca, alpha, cb, beta);
        case 3: return pairedTrajectoryPasses<3>(T, Q, qst, Qtrans, ca, alpha, cb, beta);
        default: return singleTrajectoryPassesBySize(T, N, Q, qst, Qtrans, ca, alpha, cb, beta);
    }
}

bool forwardBackwardWithPosteriors(std::int32_t T, std::int32_t N, const double* Q, const double* qst,
                                   double* Qtrans, double* ca, double* alpha, double* cb, double* beta,
                                   double* gamma, double* s) {
    switch (N) {
        case 1: return pairedTrajectoryWithPosteriors<1>(T, Q, qst, Qtrans, ca, alpha, cb, beta, gamma, s);
        case 2: return pairedTrajectoryWithPosteriors<2>(T, Q, qst, Qtrans, ca, alpha, cb, beta, gamma, s);
        case 3: return pairedTrajectoryWithPosteriors<3>(T, Q, qst, Qtrans, ca, alpha, cb, beta, gamma, s);
        default:
            return singleTrajectoryWithPosteriorsBySize(T, N, Q, qst, Qtrans, ca, alpha, cb, beta, gamma, s,
                                                        checkedExactPosteriors);
    }
}

#include "end.h"
#endif  // HMM_X86_TARGETS
