// The AVX-512 target's single-trajectory forward-backward and transition counts.
#include "dispatch/dispatch.h"
#if HMM_X86_TARGETS
#include "begin.h"
#include "generic/single_entries.h"
#include "end.h"
#endif  // HMM_X86_TARGETS
