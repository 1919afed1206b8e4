// The SSE2 target's multi-trajectory forward-backward.
#include "dispatch/dispatch.h"
#if HMM_X86_TARGETS
#include "begin.h"
#include "generic/row_blocks.h"
#include "generic/forward_rows.h"
#include "generic/wide_rows.h"
#include "generic/counts.h"
#include "generic/posteriors.h"
#include "generic/small_models.h"
#include "generic/multi_trajectory.h"
#include "generic/single_trajectory.h"
#include "generic/true_division.h"
#include "generic/multi_entries.h"
#include "generic/lanes.h"
#include "generic/lanes_forward_backward.h"
#include "end.h"
#endif  // HMM_X86_TARGETS
