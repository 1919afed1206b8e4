// The single-trajectory forward-backward and transition-count tables (pelmoria,
// tilbery), one per entry of HMM_TABLES (dispatch/targets.h).
#include "dispatch/dispatch.h"
#include "dispatch/targets.h"

namespace hmm {

namespace {

#define HMM_TABLE(variant, ns) \
    {Variant::variant,  variantName(Variant::variant),     ns::forwardBackwardPasses, \
     ns::posteriorPass, ns::forwardBackwardWithPosteriors, ns::accumulateTransitionCounts},
const SingleTrajectoryKernels kTables[] = {HMM_TABLES(HMM_TABLE)};
#undef HMM_TABLE

}  // namespace

const SingleTrajectoryKernels* singleTrajectoryKernels(Variant v) { return findTable(kTables, v); }

}  // namespace hmm
