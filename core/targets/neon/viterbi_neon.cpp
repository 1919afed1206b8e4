// The NEON target's log-domain Viterbi decoders.
#include "dispatch/dispatch.h"
#if HMM_NEON_TARGET
#include "plain/viterbi_step.h"  // firstLargest, the final choice of a path
#include "begin.h"
#include "generic/row_blocks.h"
#include "generic/viterbi.h"
#include "generic/viterbi_entries.h"
#include "generic/lanes.h"
#include "generic/lanes_viterbi.h"
#include "end.h"
#endif  // HMM_NEON_TARGET
