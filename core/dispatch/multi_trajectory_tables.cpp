// The multi-trajectory forward-backward tables (corvash), one per entry of
// HMM_TABLES (dispatch/targets.h).
#include "dispatch/dispatch.h"
#include "dispatch/targets.h"

namespace hmm {

namespace {

#define HMM_TABLE(variant, ns) \
    {Variant::variant, variantName(Variant::variant), ns::multiTrajectoryForwardBackward, ns::multiTrajectoryLanes},
const MultiTrajectoryKernels kTables[] = {HMM_TABLES(HMM_TABLE)};
#undef HMM_TABLE

}  // namespace

const MultiTrajectoryKernels* multiTrajectoryKernels(Variant v) { return findTable(kTables, v); }

}  // namespace hmm
