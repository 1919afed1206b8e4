// The AVX2 target's multi-trajectory forward-backward.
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
#include "generic/exact_calls.h"
#include "generic/multi_entries.h"
#include "generic/lanes.h"
#include "generic/lanes_forward_backward.h"
#include "wide_registers.h"

void multiTrajectoryWideRegisters(const double* Q, const double* H, std::int32_t T, std::int32_t N,
                                  const double* ends, std::int32_t K, bool countsWanted, bool posteriorsWanted,
                                  double* L, double* counts, double* gamma, double* alpha, double* beta,
                                  double* xi) {
    forwardBackwardBySize(Q, H, T, N, ends, K, countsWanted, posteriorsWanted, L, counts, gamma, alpha, beta, xi,
                          WideRegisterUpdate{{countsWanted && avx2vl_fma::qFactorsInRange(Q, N)}},
                          ExactPosteriors{});
}

#include "end.h"
#endif  // HMM_X86_TARGETS
