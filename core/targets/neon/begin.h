// Opens the NEON target (AArch64 Advanced SIMD): two doubles per vector, true
// division throughout, the SSE2 target's arithmetic lane for lane. Each source of
// the target includes the library headers through this file, then the generic code
// it compiles inside the target's namespace, and ends with end.h. Advanced SIMD is
// part of AArch64, so no region of instruction sets is needed.
#include <arm_neon.h>
#include <math.h>

#include <cstdint>

#include "dispatch/dispatch.h"
#include "dispatch/targets.h"

namespace hmm {
namespace neon {

#include "simd/neon.h"
typedef NeonOps Simd;
#define HMM_TARGET_REGION
