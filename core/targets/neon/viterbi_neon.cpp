// The NEON target's log-domain Viterbi decoders.
#include "dispatch/dispatch.h"
#if HMM_NEON_TARGET
#include "begin.h"
#include "generic/viterbi_entries.h"
#include "generic/lanes_viterbi.h"
#include "end.h"
#endif  // HMM_NEON_TARGET
