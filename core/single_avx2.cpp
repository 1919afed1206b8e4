// avx2 variant of the single-trajectory forward-backward and the transition counts.
// Only x86-64 builds carry this variant (see kernel_table.h).
#include "kernel_table.h"
#if HMM_VECTOR_VARIANTS
#include "variant_avx2.h"

namespace hmm {
namespace avx2 {

namespace {

void singlePasses(std::int32_t T, std::int32_t N, const double* Q, const double* qst, double* Qtrans,
                  double* ca, double* alpha, double* cb, double* beta) {
    // The size-based driver is compiled inside this namespace, so the same call in the other
    // variants' sources runs code built on their own vectors.
    singleTrajectoryPassesBySize(T, N, Q, qst, Qtrans, ca, alpha, cb, beta);
}

// Fills two roles: the table's posterior pass, and the callable that passesWithPosteriors below
// hands to singleTrajectoryWithPosteriorsBySize, so its signature must suit both.
bool posteriors(std::int32_t T, std::int32_t N, const double* alpha, const double* beta, double* gamma,
                double* s) {
    return checkedPosteriors(T, N, alpha, beta, gamma, s, ExactPosteriorsWithSums{});
}

bool passesWithPosteriors(std::int32_t T, std::int32_t N, const double* Q, const double* qst, double* Qtrans,
                          double* ca, double* alpha, double* cb, double* beta, double* gamma, double* s) {
    return singleTrajectoryWithPosteriorsBySize(T, N, Q, qst, Qtrans, ca, alpha, cb, beta, gamma, s, posteriors);
}

// The unnamed last parameter is the scratch block of the shared kernel signature; this pass leaves
// it untouched.
void counts(const double* alpha, const double* beta, const double* qst, const double* Q, std::int32_t T,
            std::int32_t N, double* c, double*) {
    // Q is range-tested once per call and the answer travels inside the update, so it holds for
    // this Q and N alone.
    transitionCounts(alpha, beta, qst, Q, T, N, c, ExactUpdate{avx2_fma::qFactorsInRange(Q, N)});
}

}  // namespace

// Kept out of the unnamed namespace because single_avx512.cpp declares and calls it for up to four
// states; the two signatures must stay in step.
void countsWithWideRegisters(const double* alpha, const double* beta, const double* qst, const double* Q,
                             std::int32_t T, std::int32_t N, double* c) {
    transitionCounts(alpha, beta, qst, Q, T, N, c, WideRegisterUpdate{{avx2vl_fma::qFactorsInRange(Q, N)}});
}

// A namespace-scope const is internal to its source by default; this declaration gives the table
// the external linkage the dispatcher needs.
extern const SingleTrajectoryKernels kSingleTrajectory;
const SingleTrajectoryKernels kSingleTrajectory = {Variant::Avx2, "avx2", singlePasses, posteriors,
                                                   passesWithPosteriors, counts,
                                                   avx2_fma::quotients, avx2_fma::nonzeroQuotients};

}  // namespace avx2
}  // namespace hmm

HMM_ISA_END

#endif  // HMM_VECTOR_VARIANTS
