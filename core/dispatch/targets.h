// The functions each target (core/targets/<isa>) defines for the tables of
// dispatch/, and the one list of the tables: declared once here, so that the
// tables and the targets' definitions cannot disagree. Targets define them; only
// dispatch/ takes their addresses.
#ifndef HMM_CORE_DISPATCH_TARGETS_H
#define HMM_CORE_DISPATCH_TARGETS_H

#include "dispatch/dispatch.h"
#include "plain/plain.h"

namespace hmm {

#if HMM_X86_TARGETS
namespace sse2 {
HMM_KERNEL_ENTRIES(HMM_DECLARE_ENTRY)
}
namespace avx2 {
HMM_KERNEL_ENTRIES(HMM_DECLARE_ENTRY)
// The AVX2 recursions with the count pass of the AVX2 division built for AVX-512
// CPUs (targets/avx2vl_fma): the half-width table's.
namespace wide_registers {
MultiTrajectoryFn multiTrajectoryForwardBackward;
TransitionCountsFn accumulateTransitionCounts;
}  // namespace wide_registers
}  // namespace avx2
namespace avx512 {
HMM_KERNEL_ENTRIES(HMM_DECLARE_ENTRY)
}

// The half-width table (Variant::Avx512HalfWidth): the AVX2 kernels as AVX-512 CPUs
// run them. The single trajectory's recursions are AVX2 code built with AVX-512VL
// (targets/avx2vl); the count passes are AVX2's recursions with the VL division;
// the separate posterior pass and the decoders are AVX2's as they are (they use no
// FMA, and 16 registers hold their rows).
namespace avx2vl {
SinglePassesFn forwardBackwardPasses;
PassesWithPosteriorsFn forwardBackwardWithPosteriors;
using avx2::multiTrajectoryViterbi;
using avx2::posteriorPass;
using avx2::singleTrajectoryViterbi;
using avx2::wide_registers::accumulateTransitionCounts;
using avx2::wide_registers::multiTrajectoryForwardBackward;
// In the lane layout a lane is a trajectory, not a state: the AVX-512 lanes.
using avx512::multiTrajectoryLanes;
using avx512::multiTrajectoryViterbiLanes;
}  // namespace avx2vl
#endif  // HMM_X86_TARGETS

#if HMM_NEON_TARGET
namespace neon {
HMM_KERNEL_ENTRIES(HMM_DECLARE_ENTRY)
}
#endif  // HMM_NEON_TARGET

// Every table of this build, X(VARIANT, NAMESPACE): the variant and the namespace
// whose entries (HMM_KERNEL_ENTRIES) fill its table in every kernel group.
#if HMM_X86_TARGETS
#define HMM_X86_TABLES(X) X(Sse2, sse2) X(Avx2, avx2) X(Avx512HalfWidth, avx2vl) X(Avx512, avx512)
#else
#define HMM_X86_TABLES(X)
#endif
#if HMM_NEON_TARGET
#define HMM_NEON_TABLES(X) X(Neon, neon)
#else
#define HMM_NEON_TABLES(X)
#endif
#define HMM_TABLES(X) X(Plain, plain) HMM_X86_TABLES(X) HMM_NEON_TABLES(X)

}  // namespace hmm

#endif
