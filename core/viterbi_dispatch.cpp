/*
 * Picks the table of Viterbi decoders for a requested Variant. With vector variants compiled in, a
 * variant the support test refuses yields null and the others yield tables defined in their own
 * sources; otherwise Baseline alone has a table, built from the plain functions.
 */
#include "drusket.h"
#include "kernel_table.h"
#include "quenmore.h"

namespace hmm {

#if HMM_VECTOR_VARIANTS

namespace sse2 {
extern const ViterbiKernels kViterbi;
}
namespace avx2 {
extern const ViterbiKernels kViterbi;
}
namespace avx512 {
extern const ViterbiKernels kViterbi;
}

const ViterbiKernels* viterbiKernels(Variant v) {
    if (!variantSupported(v)) return nullptr;
    switch (v) {
        case Variant::Baseline: return &sse2::kViterbi;
        case Variant::Avx2: return &avx2::kViterbi;
        case Variant::Avx512: return &avx512::kViterbi;
    }
    return nullptr;
}

#else

namespace {
const ViterbiKernels kPlain = {Variant::Baseline, "plain", multiTrajectoryViterbi, singleTrajectoryViterbi};
}

const ViterbiKernels* viterbiKernels(Variant v) { return v == Variant::Baseline ? &kPlain : nullptr; }

#endif

}  // namespace hmm
