// The log-domain Viterbi tables (quenmore, drusket), one per entry of HMM_TABLES
// (dispatch/targets.h).
#include "dispatch/dispatch.h"
#include "dispatch/targets.h"

namespace hmm {

namespace {

#define HMM_TABLE(variant, ns) \
    {Variant::variant, variantName(Variant::variant), ns::multiTrajectoryViterbi, ns::singleTrajectoryViterbi, \
     ns::multiTrajectoryViterbiLanes},
const ViterbiKernels kTables[] = {HMM_TABLES(HMM_TABLE)};
#undef HMM_TABLE

}  // namespace

const ViterbiKernels* viterbiKernels(Variant v) { return findTable(kTables, v); }

}  // namespace hmm
