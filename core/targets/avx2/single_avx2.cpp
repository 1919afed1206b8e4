// The AVX2 target's single-trajectory forward-backward and transition counts.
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
#include "generic/single_entries.h"
#include "wide_registers.h"

namespace wide_registers {

void accumulateTransitionCounts(const double* alpha, const double* beta, const double* qst, const double* Q,
                                std::int32_t T, std::int32_t N, double* c, double*) {
    transitionCounts(alpha, beta, qst, Q, T, N, c, WideRegisterUpdate{{avx2vl_fma::qFactorsInRange(Q, N)}});
}

}  // namespace wide_registers

#include "end.h"
#endif  // HMM_X86_TARGETS
