// The count pass (and the posteriors inside it) of the small models with the exact
// division built for AVX-512 CPUs (targets/avx2vl_fma: the same vectors and
// operations, twice the registers), the recursions staying these AVX2 ones: the
// half-width table's count update.
#ifndef HMM_CORE_TARGETS_AVX2_WIDE_REGISTERS_H
#define HMM_CORE_TARGETS_AVX2_WIDE_REGISTERS_H

#include "generic/exact_calls.h"
#include "simd/exact_division.h"

HMM_TARGET_BEGIN

struct WideRegisterUpdate : ExactUpdate {
    template <int NF>
    void smallPass(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
                   std::int32_t tBegin, std::int32_t tEnd, double* counts) const {
        avx2vl_fma::countPassSmall(alpha, beta, H, Q, T, NF, tBegin, tEnd, counts, qInRange);
    }
    template <int NF>
    void smallPassWithPosteriors(const double* alpha, const double* beta, const double* H, const double* Q,
                                 std::int32_t T, std::int32_t tBegin, std::int32_t tEnd, double* counts,
                                 double* gamma) const {
        avx2vl_fma::countPassSmallWithPosteriors(alpha, beta, H, Q, T, NF, tBegin, tEnd, counts, gamma, qInRange);
    }
};

HMM_TARGET_END

#endif
