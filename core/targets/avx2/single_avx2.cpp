// The AVX2 target's single-trajectory forward-backward and transition counts, and
// the half-width table's transition counts (with the count pass of targets/avx2vl_fma).
#include "dispatch/dispatch.h"
#if HMM_X86_TARGETS
#include "begin.h"
#include "generic/single_entries.h"
#include "wide_registers.h"

HMM_TARGET_BEGIN
namespace wide_registers {

void accumulateTransitionCounts(const double* alpha, const double* beta, const double* qst, const double* Q,
                                std::int32_t T, std::int32_t N, double* c, double*) {
    transitionCounts(alpha, beta, qst, Q, T, N, c, WideRegisterUpdate{{avx2vl_fma::qFactorsInRange(Q, N)}});
}

}  // namespace wide_registers
HMM_TARGET_END

#include "end.h"
#endif  // HMM_X86_TARGETS
