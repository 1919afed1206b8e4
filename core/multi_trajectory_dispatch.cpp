/*
 * Maps a Variant to its table of multi-trajectory kernels, or to null when the variant cannot be
 * used. Builds without vector variants offer only Baseline, backed by the plain loops.
 */
#include "corvash.h"
#include "kernel_table.h"

namespace hmm {

#if HMM_VECTOR_VARIANTS

namespace sse2 {
extern const MultiTrajectoryKernels kMultiTrajectory;
}
namespace avx2 {
extern const MultiTrajectoryKernels kMultiTrajectory;
}
namespace avx512 {
extern const MultiTrajectoryKernels kMultiTrajectory;
}

const MultiTrajectoryKernels* multiTrajectoryKernels(Variant v) {
    // Tested before the switch so that no unsupported variant's table is handed out.
    if (!variantSupported(v)) return nullptr;
    switch (v) {
        case Variant::Baseline: return &sse2::kMultiTrajectory;
        case Variant::Avx2: return &avx2::kMultiTrajectory;
        case Variant::Avx512: return &avx512::kMultiTrajectory;
    }
    return nullptr;
}

#else

namespace {
const MultiTrajectoryKernels kPlain = {Variant::Baseline, "plain", multiTrajectoryForwardBackward};
}

const MultiTrajectoryKernels* multiTrajectoryKernels(Variant v) {
    return v == Variant::Baseline ? &kPlain : nullptr;
}

#endif

}  // namespace hmm
