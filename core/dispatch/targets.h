// The functions each target (core/targets/<isa>) defines for the tables of
// dispatch/: declared once here, so that the tables and the targets' definitions
// cannot disagree. Targets define them; only dispatch/ takes their addresses.
#ifndef HMM_CORE_DISPATCH_TARGETS_H
#define HMM_CORE_DISPATCH_TARGETS_H

#include "dispatch/dispatch.h"

namespace hmm {

#define HMM_TARGET_ENTRIES                                                    \
    MultiTrajectoryFn multiTrajectory;                                        \
    MultiTrajectoryFn multiTrajectoryLanes;                                   \
    SinglePassesFn singlePasses;                                              \
    PosteriorPassFn posteriors;                                               \
    PassesWithPosteriorsFn passesWithPosteriors;                              \
    TransitionCountsFn counts;                                                \
    MultiViterbiFn multiViterbi;                                              \
    MultiViterbiFn multiViterbiLanes;                                         \
    SingleViterbiFn singleViterbi;

#if HMM_X86_TARGETS
namespace sse2 {
HMM_TARGET_ENTRIES
}
namespace avx2 {
HMM_TARGET_ENTRIES
// The half-width table's: the same recursions with the count pass of the AVX2
// division built for AVX-512 CPUs (targets/avx2vl_fma).
MultiTrajectoryFn multiTrajectoryWideRegisters;
TransitionCountsFn countsWideRegisters;
}
namespace avx512 {
HMM_TARGET_ENTRIES
}

// The half-width table's single-trajectory recursions: AVX2 code built with
// AVX-512VL (targets/avx2vl).
namespace avx2vl {
SinglePassesFn singlePasses;
PassesWithPosteriorsFn passesWithPosteriors;
}
#endif  // HMM_X86_TARGETS

#if HMM_NEON_TARGET
namespace neon {
HMM_TARGET_ENTRIES
}
#endif  // HMM_NEON_TARGET

#undef HMM_TARGET_ENTRIES

}  // namespace hmm

#endif
