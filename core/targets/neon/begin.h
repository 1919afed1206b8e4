// Opens the NEON target (AArch64 Advanced SIMD): two doubles per vector, true
// division throughout, the SSE2 target's arithmetic lane for lane. Advanced SIMD
// is part of AArch64, so no region of instruction sets is needed.
// Each source of the target starts with this file, then includes its kernel
// group's header (core/generic), and ends with end.h.
#include <arm_neon.h>

#include <math.h>

#include <cstdint>

#include "dispatch/dispatch.h"
#include "dispatch/targets.h"
#include "simd/isa_target.h"

#define HMM_TARGET neon
#define HMM_TARGET_ISA_BEGIN
#define HMM_TARGET_ISA_END

HMM_TARGET_BEGIN
#include "simd/neon.h"
typedef NeonOps Simd;
HMM_TARGET_END
