// The multi-trajectory forward-backward tables (corvash).
#include "dispatch/dispatch.h"
#include "dispatch/targets.h"
#include "plain/plain.h"

namespace hmm {

namespace {

constexpr MultiTrajectoryKernels table(Variant v, MultiTrajectoryFn* f, MultiTrajectoryFn* lanes) {
    return {v, variantName(v), f, lanes};
}

const MultiTrajectoryKernels kTables[] = {
    table(Variant::Plain, plain::multiTrajectoryForwardBackward, plain::multiTrajectoryForwardBackward),
#if HMM_X86_TARGETS
    table(Variant::Sse2, sse2::multiTrajectory, sse2::multiTrajectoryLanes),
    table(Variant::Avx2, avx2::multiTrajectory, avx2::multiTrajectoryLanes),
    table(Variant::Avx512HalfWidth, avx2::multiTrajectoryWideRegisters, avx512::multiTrajectoryLanes),
    table(Variant::Avx512, avx512::multiTrajectory, avx512::multiTrajectoryLanes),
#endif
#if HMM_NEON_TARGET
    table(Variant::Neon, neon::multiTrajectory, neon::multiTrajectoryLanes),
#endif
};

}  // namespace

const MultiTrajectoryKernels* multiTrajectoryKernels(Variant v) { return findTable(kTables, v); }

}  // namespace hmm
