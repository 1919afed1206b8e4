// avx2 variant of the multi-trajectory forward-backward.
// Only x86-64 builds carry this variant (see kernel_table.h).
#include "kernel_table.h"
#if HMM_VECTOR_VARIANTS
#include <math.h>

#include "variant_avx2.h"

namespace hmm {
namespace avx2 {

namespace {

void multiTrajectory(const double* Q, const double* H, std::int32_t T, std::int32_t N,
                     const double* ends, std::int32_t K, bool countsWanted, bool posteriorsWanted,
                     double* L, double* counts, double* gamma, double* alpha, double* beta,
                     double* xi) {
    forwardBackwardBySize(Q, H, T, N, ends, K, countsWanted, posteriorsWanted, L, counts, gamma,
                          alpha, beta, xi, ExactUpdate{countsWanted && avx2_fma::qFactorsInRange(Q, N)},
                          ExactPosteriors{});
}

// The count pass (with the posteriors inside it) of models of up to four states
// with the exact division compiled for AVX-512 CPUs (exact_quotient_avx2vl.cpp:
// the same vectors and operations, twice the registers); the recursions stay
// these AVX2 ones. Called by the AVX-512 variant only.
struct WideRegisterUpdate : ExactUpdate {
    template <int NF>
    void smallPass(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
                   std::int32_t tBegin, std::int32_t tEnd, double* counts) const {
        avx2vl_fma::countPassSmall(alpha, beta, H, Q, T, NF, tBegin, tEnd, counts, qInRange);
    }
    template <int NF>
    void smallPassWithPosteriors(const double* alpha, const double* beta, const double* H, const double* Q,
                                 std::int32_t T, std::int32_t tBegin, std::int32_t tEnd, double* counts,
                                 double* gamma) const {
        avx2vl_fma::countPassSmallWithPosteriors(alpha, beta, H, Q, T, NF, tBegin, tEnd, counts, gamma, qInRange);
    }
};

}  // namespace

void multiTrajectoryWithWideRegisters(const double* Q, const double* H, std::int32_t T, std::int32_t N,
                                      const double* ends, std::int32_t K, bool countsWanted, bool posteriorsWanted,
                                      double* L, double* counts, double* gamma, double* alpha, double* beta,
                                      double* xi) {
    forwardBackwardBySize(Q, H, T, N, ends, K, countsWanted, posteriorsWanted, L, counts, gamma, alpha, beta, xi,
                          WideRegisterUpdate{{countsWanted && avx2vl_fma::qFactorsInRange(Q, N)}},
                          ExactPosteriors{});
}

extern const MultiTrajectoryKernels kMultiTrajectory;
const MultiTrajectoryKernels kMultiTrajectory = {Variant::Avx2, "avx2", multiTrajectory};

}  // namespace avx2
}  // namespace hmm

HMM_ISA_END

#endif  // HMM_VECTOR_VARIANTS
