// avx512 variant of the multi-trajectory forward-backward.
// Only x86-64 builds carry this variant (see kernel_table.h).
#include "kernel_table.h"
#if HMM_VECTOR_VARIANTS
#include <math.h>

#include "variant_avx512.h"

namespace hmm {
namespace avx2 {
void multiTrajectoryWithWideRegisters(const double* Q, const double* H, std::int32_t T, std::int32_t N,
                                      const double* ends, std::int32_t K, bool countsWanted, bool posteriorsWanted,
                                      double* L, double* counts, double* gamma, double* alpha, double* beta,
                                      double* xi);
}
namespace avx512 {

namespace {

// Models of up to four states fit one 256-bit vector (see the Viterbi decoders in
// viterbi_avx512.cpp): their recursions are bound by the row-to-row chain, which
// 512-bit broadcasts, lane extractions and divisions only lengthen on a core that
// runs them as two 256-bit halves, and their count pass and posteriors keep half
// of each 512-bit vector's lanes busy with four rows' worth of work at twice the
// cost. The AVX2 kernels take these models (every CPU with AVX-512F has AVX2 and
// FMA; the check is kept for the table's own rule). Their count pass keeps more
// values live than AVX2's 16 registers hold: it runs the same AVX2 code built with
// AVX-512VL (which this table requires), for its 32.
constexpr std::int32_t kHalfWidthMaxStates = 4;

void multiTrajectory(const double* Q, const double* H, std::int32_t T, std::int32_t N,
                     const double* ends, std::int32_t K, bool countsWanted, bool posteriorsWanted,
                     double* L, double* counts, double* gamma, double* alpha, double* beta,
                     double* xi) {
    if (N <= kHalfWidthMaxStates && variantSupported(Variant::Avx2)) {
        avx2::multiTrajectoryWithWideRegisters(Q, H, T, N, ends, K, countsWanted, posteriorsWanted, L, counts, gamma,
                                               alpha, beta, xi);
        return;
    }
    forwardBackwardBySize(Q, H, T, N, ends, K, countsWanted, posteriorsWanted, L, counts, gamma,
                          alpha, beta, xi, ExactUpdate{countsWanted && avx512_fma::qFactorsInRange(Q, N)},
                          ExactPosteriors{});
}

}  // namespace

extern const MultiTrajectoryKernels kMultiTrajectory;
const MultiTrajectoryKernels kMultiTrajectory = {Variant::Avx512, "avx512", multiTrajectory};

}  // namespace avx512
}  // namespace hmm

HMM_ISA_END

#endif  // HMM_VECTOR_VARIANTS
