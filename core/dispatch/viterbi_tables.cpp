// The log-domain Viterbi tables (quenmore, drusket).
#include "dispatch/dispatch.h"
#include "dispatch/targets.h"
#include "plain/plain.h"

namespace hmm {

namespace {

constexpr ViterbiKernels table(Variant v, MultiViterbiFn* multi, SingleViterbiFn* single, MultiViterbiFn* lanes) {
    return {v, variantName(v), multi, single, lanes};
}

const ViterbiKernels kTables[] = {
    table(Variant::Plain, plain::multiTrajectoryViterbi, plain::singleTrajectoryViterbi, plain::multiTrajectoryViterbi),
#if HMM_X86_TARGETS
    table(Variant::Sse2, sse2::multiViterbi, sse2::singleViterbi, sse2::multiViterbiLanes),
    table(Variant::Avx2, avx2::multiViterbi, avx2::singleViterbi, avx2::multiViterbiLanes),
    // The AVX2 decoders as they are: they use no FMA, and 16 registers hold their rows.
    table(Variant::Avx512HalfWidth, avx2::multiViterbi, avx2::singleViterbi, avx512::multiViterbiLanes),
    table(Variant::Avx512, avx512::multiViterbi, avx512::singleViterbi, avx512::multiViterbiLanes),
#endif
#if HMM_NEON_TARGET
    table(Variant::Neon, neon::multiViterbi, neon::singleViterbi, neon::multiViterbiLanes),
#endif
};

}  // namespace

const ViterbiKernels* viterbiKernels(Variant v) { return findTable(kTables, v); }

}  // namespace hmm
