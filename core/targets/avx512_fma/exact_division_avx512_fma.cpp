// The AVX-512 exact division and the passes built on it (the entries of
// simd/exact_division.h), called by the AVX-512 target.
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
#include "generic/exact_quotient.h"
#include "generic/exact_passes.h"
#include "generic/exact_entries.h"

#include "end.h"
#endif  // HMM_X86_TARGETS
