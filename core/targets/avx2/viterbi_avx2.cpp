// The AVX2 target's log-domain Viterbi decoders.
#include "dispatch/dispatch.h"
#if HMM_X86_TARGETS
#include "begin.h"
#include "generic/viterbi_entries.h"
#include "generic/lanes_viterbi.h"
#include "end.h"
#endif  // HMM_X86_TARGETS
