// The AVX2 exact division and the passes built on it, built for CPUs with AVX-512
// (the half-width table's count pass), with the small models' 512-bit count pass
// of wide_counts.h.
#include "dispatch/dispatch.h"
#if HMM_X86_TARGETS
#include "begin.h"
#include "generic/exact_entries.h"
#include "wide_counts.h"
#include "end.h"
#endif  // HMM_X86_TARGETS
