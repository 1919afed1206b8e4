// sse2 variant of the single-trajectory forward-backward and the transition counts.
// Only x86-64 builds carry this variant (see kernel_table.h).
#include "kernel_table.h"
#if HMM_VECTOR_VARIANTS
#include "variant_sse2.h"

namespace hmm {
namespace sse2 {

namespace {

void singlePasses(std::int32_t T, std::int32_t N, const double* Q, const double* qst, double* Qtrans,
                  double* ca, double* alpha, double* cb, double* beta) {
    singleTrajectoryPassesBySize(T, N, Q, qst, Qtrans, ca, alpha, cb, beta);
}

// Must precede passesWithPosteriors, which passes it by name as the posterior step of the fused
// run.
bool posteriors(std::int32_t T, std::int32_t N, const double* alpha, const double* beta, double* gamma,
                double* s) {
    return checkedPosteriors(T, N, alpha, beta, gamma, s, TrueDivisionPosteriorsWithSums{});
}

bool passesWithPosteriors(std::int32_t T, std::int32_t N, const double* Q, const double* qst, double* Qtrans,
                          double* ca, double* alpha, double* cb, double* beta, double* gamma, double* s) {
    return singleTrajectoryWithPosteriorsBySize(T, N, Q, qst, Qtrans, ca, alpha, cb, beta, gamma, s, posteriors);
}

void counts(const double* alpha, const double* beta, const double* qst, const double* Q, std::int32_t T,
            std::int32_t N, double* c, double*) {
    // The update is built empty: unlike ExactUpdate it takes no flag from a range test of Q.
    transitionCounts(alpha, beta, qst, Q, T, N, c, TrueDivisionUpdate{});
}

// Divides element by element, reading x[k] before writing q[k], so q may be x itself. For x = {1,
// 3} and divisor 4, q becomes {0.25, 0.75}; n of zero or less writes nothing.
void quotients(const double* x, std::int32_t n, double divisor, double* q) {
    for (std::int32_t k = 0; k < n; ++k) q[k] = x[k] / divisor;
}

}  // namespace

extern const SingleTrajectoryKernels kSingleTrajectory;
// quotients fills both quotient slots, since a plain division treats zero and nonzero elements
// alike. The initialisers are positional and must follow the field order of
// SingleTrajectoryKernels.
const SingleTrajectoryKernels kSingleTrajectory = {Variant::Baseline, "sse2", singlePasses, posteriors,
                                                   passesWithPosteriors, counts, quotients, quotients};

}  // namespace sse2
}  // namespace hmm

#endif  // HMM_VECTOR_VARIANTS
