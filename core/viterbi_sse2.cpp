// sse2 variant of the log-domain Viterbi decoders.
// Only x86-64 builds carry this variant (see kernel_table.h).
#include "kernel_table.h"
#if HMM_VECTOR_VARIANTS
#include "variant_sse2.h"

namespace hmm {
namespace sse2 {

namespace {

void multi(const double* Q, const double* lnH, std::int32_t T, std::int32_t N, const double* ends,
           std::int32_t K, std::int32_t* path, double* previous, double* current, std::int32_t* back,
           double*) {
    multiViterbiBySize(Q, lnH, T, N, ends, K, path, previous, current, back);
}

void single(const double* Q, const double* lnqst, std::int32_t T, std::int32_t N, double* path,
            double* previous, double* current, double* back, double*) {
    singleViterbiBySize(Q, lnqst, T, N, path, previous, current, back);
}

}  // namespace

extern const ViterbiKernels kViterbi;
const ViterbiKernels kViterbi = {Variant::Baseline, "sse2", multi, single};

}  // namespace sse2
}  // namespace hmm

#endif  // HMM_VECTOR_VARIANTS
