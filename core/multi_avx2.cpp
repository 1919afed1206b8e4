// avx2 variant of the multi-trajectory forward-backward.
// Only x86-64 builds carry this variant (see kernel_table.h).
#include "kernel_table.h"
#if HMM_VECTOR_VARIANTS
#include <math.h>

#include "variant_avx2.h"

namespace hmm {
namespace avx2 {

namespace {

// In the unnamed namespace, so it is reachable from other source files only through the function
// pointer in kMultiTrajectory.
void multiTrajectory(const double* Q, const double* H, std::int32_t T, std::int32_t N,
                     const double* ends, std::int32_t K, bool countsWanted, bool posteriorsWanted,
                     double* L, double* counts, double* gamma, double* alpha, double* beta,
                     double* xi) {
    // The && short-circuits: without countsWanted, Q is not scanned and the flag is false. The
    // range test therefore costs nothing on calls that need no counts.
    forwardBackwardBySize(Q, H, T, N, ends, K, countsWanted, posteriorsWanted, L, counts, gamma,
                          alpha, beta, xi, ExactUpdate{countsWanted && avx2_fma::qFactorsInRange(Q, N)},
                          ExactPosteriors{});
}

}  // namespace

// Has external linkage, unlike multiTrajectory, because the avx512 table calls it for models of up
// to four states.
void multiTrajectoryWithWideRegisters(const double* Q, const double* H, std::int32_t T, std::int32_t N,
                                      const double* ends, std::int32_t K, bool countsWanted, bool posteriorsWanted,
                                      double* L, double* counts, double* gamma, double* alpha, double* beta,
                                      double* xi) {
    // Differs from multiTrajectory only in the update policy and in taking the range test from
    // avx2vl_fma; the posteriors policy is the same.
    forwardBackwardBySize(Q, H, T, N, ends, K, countsWanted, posteriorsWanted, L, counts, gamma, alpha, beta, xi,
                          WideRegisterUpdate{{countsWanted && avx2vl_fma::qFactorsInRange(Q, N)}},
                          ExactPosteriors{});
}

// A namespace-scope const has internal linkage by default; declaring it extern first lets the
// dispatcher's reference link.
extern const MultiTrajectoryKernels kMultiTrajectory;
const MultiTrajectoryKernels kMultiTrajectory = {Variant::Avx2, "avx2", multiTrajectory};

}  // namespace avx2
}  // namespace hmm

HMM_ISA_END

#endif  // HMM_VECTOR_VARIANTS
