// The multi-trajectory forward-backward tables (corvash).
#include "dispatch/dispatch.h"
#include "dispatch/targets.h"
#include "plain/plain.h"

namespace hmm {

namespace {

constexpr MultiTrajectoryKernels table(Variant v, MultiTrajectoryFn* f) { return {v, variantName(v), f}; }

const MultiTrajectoryKernels kTables[] = {
    table(Variant::Plain, plain::multiTrajectoryForwardBackward),
#if HMM_X86_TARGETS
    table(Variant::Sse2, sse2::multiTrajectory),
    table(Variant::Avx2, avx2::multiTrajectory),
    table(Variant::Avx512HalfWidth, avx2::multiTrajectoryWideRegisters),
    table(Variant::Avx512, avx512::multiTrajectory),
#endif
#if HMM_NEON_TARGET
    table(Variant::Neon, neon::multiTrajectory),
#endif
};

}  // namespace

const MultiTrajectoryKernels* multiTrajectoryKernels(Variant v) { return findTable(kTables, v); }

}  // namespace hmm
