/*
 * Maps a variant to its table of single-trajectory kernels. With vector variants built, the table
 * comes from the sse2, avx2 or avx512 namespace, and only after variantSupported has accepted the
 * variant. Otherwise one table of plain functions answers for Baseline. A null result means the
 * variant cannot be used here.
 */
#include "kernel_table.h"
#include "pelmoria.h"
#include "transition_counts.h"

namespace hmm {

#if HMM_VECTOR_VARIANTS

namespace sse2 {
extern const SingleTrajectoryKernels kSingleTrajectory;
}
namespace avx2 {
extern const SingleTrajectoryKernels kSingleTrajectory;
}
namespace avx512 {
extern const SingleTrajectoryKernels kSingleTrajectory;
}

const SingleTrajectoryKernels* singleTrajectoryKernels(Variant v) {
    if (!variantSupported(v)) return nullptr;
    switch (v) {
        case Variant::Baseline: return &sse2::kSingleTrajectory;
        case Variant::Avx2: return &avx2::kSingleTrajectory;
        case Variant::Avx512: return &avx512::kSingleTrajectory;
    }
    // Reached only by a value outside the three enumerators above.
    return nullptr;
}

#else

namespace {
void trueQuotients(const double* x, std::int32_t n, double divisor, double* q) {
    for (std::int32_t k = 0; k < n; ++k) q[k] = x[k] / divisor;
}
const SingleTrajectoryKernels kPlain = {Variant::Baseline, "plain", forwardBackwardPasses, posteriorPass,
                                        forwardBackwardWithPosteriors, accumulateTransitionCounts, trueQuotients,
                                        trueQuotients};
}  // namespace

const SingleTrajectoryKernels* singleTrajectoryKernels(Variant v) {
    return v == Variant::Baseline ? &kPlain : nullptr;
}

#endif

}  // namespace hmm
