// The AVX2 single-trajectory recursions of the small models, compiled again for
// CPUs with AVX-512: the same four-double vectors and the same operations, but the
// compiler may keep values in the 32 vector registers of AVX-512 instead of 16. At
// four states the two recursions with their fused posteriors keep about twenty
// vectors live, and with 16 registers some of them go through the stack on the
// row-to-row chains. Used by the AVX-512 variant only (single_avx512.cpp); no FMA,
// as in every file but the exact_quotient_* ones.
#include "kernel_table.h"
#if HMM_VECTOR_VARIANTS
#include <immintrin.h>
#include <math.h>

#include <cstdint>

#include "exact_quotient_entries.h"
#include "isa_target.h"

HMM_ISA_BEGIN("avx2,avx512f,avx512vl")

namespace hmm {
namespace avx2vl {

#include "simd_avx2.h"
typedef Avx2Ops Simd;

#define HMM_FAST_KERNELS_VARIANT
#include "fast_kernels.h"
#include "small_paired.h"

namespace fma = avx2_fma;
#include "variant_exact_entries.h"

namespace {

bool posteriors(std::int32_t T, std::int32_t N, const double* alpha, const double* beta, double* gamma,
                double* s) {
    return checkedPosteriors(T, N, alpha, beta, gamma, s, ExactPosteriorsWithSums{});
}

}  // namespace

void singlePasses(std::int32_t T, std::int32_t N, const double* Q, const double* qst, double* Qtrans, double* ca,
                  double* alpha, double* cb, double* beta) {
    switch (N) {
        case 1: return pairedTrajectoryPasses<1>(T, Q, qst, Qtrans, ca, alpha, cb, beta);
        case 2: return pairedTrajectoryPasses<2>(T, Q, qst, Qtrans, ca, alpha, cb, beta);
        case 3: return pairedTrajectoryPasses<3>(T, Q, qst, Qtrans, ca, alpha, cb, beta);
        default: return singleTrajectoryPassesBySize(T, N, Q, qst, Qtrans, ca, alpha, cb, beta);
    }
}

bool passesWithPosteriors(std::int32_t T, std::int32_t N, const double* Q, const double* qst, double* Qtrans,
                          double* ca, double* alpha, double* cb, double* beta, double* gamma, double* s) {
    switch (N) {
        case 1: return pairedTrajectoryWithPosteriors<1>(T, Q, qst, Qtrans, ca, alpha, cb, beta, gamma, s);
        case 2: return pairedTrajectoryWithPosteriors<2>(T, Q, qst, Qtrans, ca, alpha, cb, beta, gamma, s);
        case 3: return pairedTrajectoryWithPosteriors<3>(T, Q, qst, Qtrans, ca, alpha, cb, beta, gamma, s);
        default:
            return singleTrajectoryWithPosteriorsBySize(T, N, Q, qst, Qtrans, ca, alpha, cb, beta, gamma, s,
                                                        posteriors);
    }
}

}  // namespace avx2vl
}  // namespace hmm

HMM_ISA_END

#endif  // HMM_VECTOR_VARIANTS
