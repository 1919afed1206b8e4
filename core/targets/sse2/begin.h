// Opens the SSE2 target (baseline x86-64): two doubles per vector, true division
// throughout. Each source of the target includes the library headers through this
// file, then the generic code it compiles inside the target's namespace, and ends
// with end.h. SSE2 is part of x86-64, so no region of instruction sets is needed.
#include <emmintrin.h>
#include <math.h>

#include <cstdint>

#include "dispatch/dispatch.h"
#include "dispatch/targets.h"

namespace hmm {
namespace sse2 {

#include "simd/sse2.h"
typedef Sse2Ops Simd;
#define HMM_TARGET_REGION
