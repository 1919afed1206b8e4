// The AVX2 target's multi-trajectory forward-backward, and the half-width table's
// (the same recursions with the count pass of targets/avx2vl_fma).
#include "dispatch/dispatch.h"
#if HMM_X86_TARGETS
#include "begin.h"
#include "generic/multi_entries.h"
#include "generic/lanes_forward_backward.h"
#include "wide_registers.h"

HMM_TARGET_BEGIN
namespace wide_registers {

void multiTrajectoryForwardBackward(const double* Q, const double* H, std::int32_t T, std::int32_t N,
                                    const double* ends, std::int32_t K, bool countsWanted, bool posteriorsWanted,
                                    double* L, double* counts, double* gamma, double* alpha, double* beta,
                                    double* xi) {
    forwardBackwardBySize(Q, H, T, N, ends, K, countsWanted, posteriorsWanted, L, counts, gamma, alpha, beta, xi,
                          WideRegisterUpdate{{countsWanted && avx2vl_fma::qFactorsInRange(Q, N)}},
                          ExactPosteriors{});
}

}  // namespace wide_registers
HMM_TARGET_END

#include "end.h"
#endif  // HMM_X86_TARGETS
