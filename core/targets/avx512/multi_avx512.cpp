// The AVX-512 target's multi-trajectory forward-backward.
#include "dispatch/dispatch.h"
#if HMM_X86_TARGETS
#include "begin.h"
#include "generic/multi_entries.h"
#include "generic/lanes_forward_backward.h"
#include "end.h"
#endif  // HMM_X86_TARGETS
