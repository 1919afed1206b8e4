// Opens the SSE2 target (baseline x86-64): two doubles per vector, true division
// throughout. SSE2 is part of x86-64, so no region of instruction sets is needed.
// Each source of the target starts with this file, then includes its kernel
// group's header (core/generic), and ends with end.h.
#include <emmintrin.h>

#include <math.h>

#include <cstdint>

#include "dispatch/dispatch.h"
#include "dispatch/targets.h"
#include "simd/isa_target.h"

#define HMM_TARGET sse2
#define HMM_TARGET_ISA_BEGIN
#define HMM_TARGET_ISA_END

HMM_TARGET_BEGIN
#include "simd/sse2.h"
typedef Sse2Ops Simd;
HMM_TARGET_END
