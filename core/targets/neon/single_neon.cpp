// The NEON target's single-trajectory forward-backward and transition counts.
#include "dispatch/dispatch.h"
#if HMM_NEON_TARGET
#include "begin.h"
#include "generic/single_entries.h"
#include "end.h"
#endif  // HMM_NEON_TARGET
