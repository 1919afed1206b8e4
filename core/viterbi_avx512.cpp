// avx512 variant of the log-domain Viterbi decoders.
// Only x86-64 builds carry this variant (see kernel_table.h).
#include "kernel_table.h"
#if HMM_VECTOR_VARIANTS
#include "variant_avx512.h"

namespace hmm {
namespace avx2 {
extern const ViterbiKernels kViterbi;
}
namespace avx512 {

namespace {

// Models of up to four states fit one 256-bit vector, and their decoding is bound
// by the row-to-row chain, where a 512-bit operation is no faster and, on cores
// that run it as two 256-bit halves (AMD Zen 4), holds its unit twice as long and
// delays the chain's next operations (N = 4 in cache: 10.8 ns per row with 256-bit
// vectors, 13.0 with 512-bit ones, measured on a Zen 4). The AVX2 decoders take
// these models (every CPU with AVX-512F has AVX2; the Viterbi objects use no FMA).
constexpr std::int32_t kHalfWidthMaxStates = 4;

void multi(const double* Q, const double* lnH, std::int32_t T, std::int32_t N, const double* ends,
           std::int32_t K, std::int32_t* path, double* previous, double* current, std::int32_t* back,
           double* candidate) {
    if (N <= kHalfWidthMaxStates) {
        avx2::kViterbi.multiTrajectoryViterbi(Q, lnH, T, N, ends, K, path, previous, current, back, candidate);
        return;
    }
    multiViterbiBySize(Q, lnH, T, N, ends, K, path, previous, current, back);
}

void single(const double* Q, const double* lnqst, std::int32_t T, std::int32_t N, double* path,
            double* previous, double* current, double* back, double* candidate) {
    if (N <= kHalfWidthMaxStates) {
        avx2::kViterbi.singleTrajectoryViterbi(Q, lnqst, T, N, path, previous, current, back, candidate);
        return;
    }
    singleViterbiBySize(Q, lnqst, T, N, path, previous, current, back);
}

}  // namespace

extern const ViterbiKernels kViterbi;
const ViterbiKernels kViterbi = {Variant::Avx512, "avx512", multi, single};

}  // namespace avx512
}  // namespace hmm

HMM_ISA_END

#endif  // HMM_VECTOR_VARIANTS
