// The AVX2 exact division and the passes built on it, built for CPUs with AVX-512
// (the half-width table's count pass), with the small models' 512-bit count pass
// of wide_counts.h.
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

// The 512-bit vocabulary with its fused operations, and the exact division on it:
// the generic division compiled once more, for wide_counts.h.
namespace z512 {
#include "simd/avx512.h"
#include "simd/avx512_fma.h"
typedef Simd::V V;
#include "generic/exact_quotient.h"
}  // namespace z512

#include "wide_counts.h"

#include "end.h"
#endif  // HMM_X86_TARGETS
