#include "kernel_table.h"

namespace hmm {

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
    return nullptr;
}

}  // namespace hmm
