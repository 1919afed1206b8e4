// The log-domain Viterbi kernel group of a target: its entries of
// dispatch/targets.h. The fast paths need no candidate row.
#ifndef HMM_CORE_GENERIC_VITERBI_ENTRIES_H
#define HMM_CORE_GENERIC_VITERBI_ENTRIES_H

#include "dispatch/targets.h"
#include "generic/row_blocks.h"
#include "generic/viterbi.h"

// Turns the run-time state count N into a compile-time size and calls the decoder instantiated for
// it. N is passed along as well, because a decoder whose size is 0 falls back on it.
HMM_TARGET_BEGIN

void multiTrajectoryViterbi(const double* Q, const double* lnH, std::int32_t T, std::int32_t N, const double* ends,
                            std::int32_t K, std::int32_t* path, double* previous, double* current,
                            std::int32_t* back, double*) {
    bySize<1, kSmallMaxStates>(
        N, [&](auto size) __attribute__((always_inline)) {
            // The size travels in the argument's type, so decltype can use it as a template
            // argument.
            multiViterbi<decltype(size)::value>(Q, lnH, T, N, ends, K, path, previous, current, back);
        });
}

void singleTrajectoryViterbi(const double* Q, const double* lnqst, std::int32_t T, std::int32_t N, double* path,
                             double* previous, double* current, double* back, double*) {
    bySize<1, kSmallMaxStates>(
        N, [&](auto size) __attribute__((always_inline)) {
            // For T < 1 singleViterbi returns before touching a buffer, leaving path as it was.
            singleViterbi<decltype(size)::value>(Q, lnqst, T, N, path, previous, current, back);
        });
}

HMM_TARGET_END

#endif
