// avx512 variant of the single-trajectory forward-backward and the transition counts.
// Only x86-64 builds carry this variant (see kernel_table.h).
#include "kernel_table.h"
#if HMM_VECTOR_VARIANTS
#include "variant_avx512.h"

namespace hmm {
namespace avx2 {
extern const SingleTrajectoryKernels kSingleTrajectory;
void countsWithWideRegisters(const double* alpha, const double* beta, const double* qst, const double* Q,
                             std::int32_t T, std::int32_t N, double* c);
}
namespace avx2vl {
void singlePasses(std::int32_t T, std::int32_t N, const double* Q, const double* qst, double* Qtrans, double* ca,
                  double* alpha, double* cb, double* beta);
bool passesWithPosteriors(std::int32_t T, std::int32_t N, const double* Q, const double* qst, double* Qtrans,
                          double* ca, double* alpha, double* cb, double* beta, double* gamma, double* s);
}
namespace avx512 {

namespace {

// Models of up to four states run the AVX2 kernels, as in multi_avx512.cpp; their
// recursions as compiled with AVX-512VL (single_avx2vl.cpp), which this table
// requires.
constexpr std::int32_t kHalfWidthMaxStates = 4;

inline const SingleTrajectoryKernels* halfWidth(std::int32_t N) {
    return N <= kHalfWidthMaxStates && variantSupported(Variant::Avx2) ? &avx2::kSingleTrajectory : nullptr;
}

void singlePasses(std::int32_t T, std::int32_t N, const double* Q, const double* qst, double* Qtrans,
                  double* ca, double* alpha, double* cb, double* beta) {
    if (halfWidth(N)) return avx2vl::singlePasses(T, N, Q, qst, Qtrans, ca, alpha, cb, beta);
    singleTrajectoryPassesBySize(T, N, Q, qst, Qtrans, ca, alpha, cb, beta);
}

bool posteriors(std::int32_t T, std::int32_t N, const double* alpha, const double* beta, double* gamma,
                double* s) {
    if (const auto* k = halfWidth(N)) return k->posteriorPass(T, N, alpha, beta, gamma, s);
    return checkedPosteriors(T, N, alpha, beta, gamma, s, ExactPosteriorsWithSums{});
}

bool passesWithPosteriors(std::int32_t T, std::int32_t N, const double* Q, const double* qst, double* Qtrans,
                          double* ca, double* alpha, double* cb, double* beta, double* gamma, double* s) {
    if (halfWidth(N)) return avx2vl::passesWithPosteriors(T, N, Q, qst, Qtrans, ca, alpha, cb, beta, gamma, s);
    return singleTrajectoryWithPosteriorsBySize(T, N, Q, qst, Qtrans, ca, alpha, cb, beta, gamma, s, posteriors);
}

void counts(const double* alpha, const double* beta, const double* qst, const double* Q, std::int32_t T,
            std::int32_t N, double* c, double* /*block*/) {
    // The count pass of the small models keeps more values live than AVX2's 16
    // registers hold; with AVX-512VL (which this table requires) the same AVX2 code
    // uses 32.
    if (halfWidth(N)) return avx2::countsWithWideRegisters(alpha, beta, qst, Q, T, N, c);
    transitionCounts(alpha, beta, qst, Q, T, N, c, ExactUpdate{avx512_fma::qFactorsInRange(Q, N)});
}

}  // namespace

extern const SingleTrajectoryKernels kSingleTrajectory;
const SingleTrajectoryKernels kSingleTrajectory = {Variant::Avx512, "avx512", singlePasses, posteriors,
                                                   passesWithPosteriors, counts,
                                                   avx512_fma::quotients, avx512_fma::nonzeroQuotients};

}  // namespace avx512
}  // namespace hmm

HMM_ISA_END

#endif  // HMM_VECTOR_VARIANTS
