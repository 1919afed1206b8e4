#include "kernel_table.h"

namespace hmm {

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
    if (!variantSupported(v)) return nullptr;
    switch (v) {
        case Variant::Baseline: return &sse2::kMultiTrajectory;
        case Variant::Avx2: return &avx2::kMultiTrajectory;
        case Variant::Avx512: return &avx512::kMultiTrajectory;
    }
    return nullptr;
}

}  // namespace hmm
