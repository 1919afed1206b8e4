/*
 * Turns forward and backward rows into transition counts, added to what counts already holds. With
 * vector variants built, models of 1 to kFastMaxStates states go to the widest variant's kernel;
 * others run the scalar loops here. Row 0 has no predecessor, so rows start at 1 and a one-row
 * trajectory adds nothing.
 */
#include "transition_counts.h"

#include "kernel_table.h"

namespace hmm {

void countTransitionsOverRows(const double* alpha, const double* beta, const double* H,
                              const double* Q, std::int32_t T, std::int32_t N, std::int32_t tBegin,
                              std::int32_t tEnd, double* counts, double* block) {
    for (std::int32_t t = tBegin; t < tEnd; ++t) {
        double total = 0.0;
        for (std::int32_t i = 0; i < N; ++i) {
            for (std::int32_t j = 0; j < N; ++j) {
                const double x = ((alpha[(t - 1) + T * i] * Q[i + N * j]) * H[t + T * j]) * beta[t + T * j];
                block[i + N * j] = x;
                total = total + x;
            }
        }
        const std::int32_t pairs = N * N;
        for (std::int32_t k = 0; k < pairs; ++k) {
            // The division has to wait for the whole block's sum, hence the scratch: weights 1 and
            // 3 total 4 and add 0.25 and 0.75.
            counts[k] = block[k] / total + counts[k];
        }
    }
}

void accumulateTransitionCounts(const double* alpha, const double* beta, const double* qst,
                                const double* Q, std::int32_t T, std::int32_t N, double* counts,
                                double* block) {
    // The macro test also prevents endless recursion: in plain builds the table's entry is this
    // very function.
    if (HMM_VECTOR_VARIANTS && N >= 1 && N <= kFastMaxStates) {
        singleTrajectoryKernels(widestVariant())->accumulateTransitionCounts(alpha, beta, qst, Q, T, N, counts, block);
        return;
    }
    countTransitionsOverRows(alpha, beta, qst, Q, T, N, 1, T, counts, block);
}

}  // namespace hmm
