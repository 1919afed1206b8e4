// The single-trajectory forward-backward and transition-count tables (pelmoria,
// tilbery).
#include "dispatch/dispatch.h"
#include "dispatch/targets.h"
#include "plain/plain.h"

namespace hmm {

namespace {

constexpr SingleTrajectoryKernels table(Variant v, SinglePassesFn* passes, PosteriorPassFn* posteriors,
                                        PassesWithPosteriorsFn* withPosteriors, TransitionCountsFn* counts) {
    return {v, variantName(v), passes, posteriors, withPosteriors, counts};
}

const SingleTrajectoryKernels kTables[] = {
    table(Variant::Plain, plain::forwardBackwardPasses, plain::posteriorPass, plain::forwardBackwardWithPosteriors,
          plain::accumulateTransitionCounts),
#if HMM_X86_TARGETS
    table(Variant::Sse2, sse2::singlePasses, sse2::posteriors, sse2::passesWithPosteriors, sse2::counts),
    table(Variant::Avx2, avx2::singlePasses, avx2::posteriors, avx2::passesWithPosteriors, avx2::counts),
    // The recursions (and the posteriors fused into them) built with AVX-512VL, the
    // separate posterior pass as AVX2 has it, the count pass with the VL division.
    table(Variant::Avx512HalfWidth, avx2vl::singlePasses, avx2::posteriors, avx2vl::passesWithPosteriors,
          avx2::countsWideRegisters),
    table(Variant::Avx512, avx512::singlePasses, avx512::posteriors, avx512::passesWithPosteriors, avx512::counts),
#endif
#if HMM_NEON_TARGET
    table(Variant::Neon, neon::singlePasses, neon::posteriors, neon::passesWithPosteriors, neon::counts),
#endif
};

}  // namespace

const SingleTrajectoryKernels* singleTrajectoryKernels(Variant v) { return findTable(kTables, v); }

}  // namespace hmm
