// The log-domain Viterbi decoders of a target, by model size: models of at most W
// states in registers (viterbi_small.h), wider ones by blocks of W target states
// (viterbi_wide.h).
#ifndef HMM_CORE_GENERIC_VITERBI_H
#define HMM_CORE_GENERIC_VITERBI_H

#include "generic/row_blocks.h"
#include "generic/viterbi_small.h"
#include "generic/viterbi_wide.h"

HMM_TARGET_BEGIN

// Multi-trajectory decoder; NF: the number of states when fixed at compile time,
// else 0.
template <int NF>
inline void multiViterbi(const double* Q, const double* lnH, std::int32_t T, std::int32_t anyN, const double* ends,
                         std::int32_t K, std::int32_t* path, double* previous, double* current,
                         std::int32_t* back) {
    const std::int32_t N = NF ? NF : anyN;
    if constexpr (NF > 0 && NF <= W) {
        smallMultiViterbi<NF>(Q, lnH, T, ends, K, path, current, back);
    } else {
        wideMultiViterbi<NF>(Q, lnH, T, N, ends, K, path, previous, current, back);
    }
}

// Single-trajectory decoder.
template <int NF>
inline void singleViterbi(const double* Q, const double* lnqst, std::int32_t T, std::int32_t anyN, double* path,
                          double* previous, double* current, double* back) {
    const std::int32_t N = NF ? NF : anyN;
    if (T < 1) return;
    if constexpr (NF > 0 && NF <= W) {
        smallSingleViterbi<NF>(Q, lnqst, T, path, previous, current, back);
    } else {
        wideSingleViterbi<NF>(Q, lnqst, T, N, path, previous, current, back);
    }
}

HMM_TARGET_END

#endif
