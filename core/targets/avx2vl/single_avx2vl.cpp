// The half-width table's single-trajectory recursions: those of the AVX2 target,
// compiled again for CPUs with AVX-512. At four states the two recursions with
// their fused posteriors keep about twenty vectors live, and with 16 registers some
// of them go through the stack on the row-to-row chains. Models of one to three
// states run the paired recursions of paired_recursions.h.
#include "dispatch/dispatch.h"
#if HMM_X86_TARGETS
#include "begin.h"
#include "dispatch/targets.h"
#include "generic/division.h"
#include "generic/posteriors.h"
#include "generic/single_trajectory.h"
#include "paired_recursions.h"

HMM_TARGET_BEGIN

namespace {

bool checkedExactPosteriors(std::int32_t T, std::int32_t N, const double* alpha, const double* beta, double* gamma,
                            double* s) {
    return checkedPosteriors(T, N, alpha, beta, gamma, s, ExactPosteriorsWithSums{});
}

}  // namespace

void forwardBackwardPasses(std::int32_t T, std::int32_t N, const double* Q, const double* qst, double* Qtrans,
                           double* ca, double* alpha, double* cb, double* beta) {
    bySize<1, kPairedMaxStates>(
        N, [&](auto size) __attribute__((always_inline)) {
            constexpr int NF = decltype(size)::value;
            if constexpr (NF > 0) {
                pairedTrajectoryPasses<NF>(T, Q, qst, Qtrans, ca, alpha, cb, beta);
            } else {
                singleTrajectoryPassesBySize(T, N, Q, qst, Qtrans, ca, alpha, cb, beta);
            }
        });
}

bool forwardBackwardWithPosteriors(std::int32_t T, std::int32_t N, const double* Q, const double* qst,
                                   double* Qtrans, double* ca, double* alpha, double* cb, double* beta,
                                   double* gamma, double* s) {
    return bySize<1, kPairedMaxStates>(
        N, [&](auto size) __attribute__((always_inline)) {
            constexpr int NF = decltype(size)::value;
            if constexpr (NF > 0) {
                return pairedTrajectoryWithPosteriors<NF>(T, Q, qst, Qtrans, ca, alpha, cb, beta, gamma, s);
            } else {
                return singleTrajectoryWithPosteriorsBySize(T, N, Q, qst, Qtrans, ca, alpha, cb, beta, gamma, s,
                                                            checkedExactPosteriors);
            }
        });
}

HMM_TARGET_END

#include "end.h"
#endif  // HMM_X86_TARGETS
