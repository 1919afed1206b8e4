// The AVX2 exact division and the passes built on it (the entries of
// simd/exact_division.h), called by the AVX2 target.
#include "dispatch/dispatch.h"
#if HMM_X86_TARGETS
#include "begin.h"
#include "generic/exact_entries.h"
#include "end.h"
#endif  // HMM_X86_TARGETS
