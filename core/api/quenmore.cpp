/*
 * Decodes several trajectories by choosing a table for N and then its row or lane entry, which
 * take the same arguments.
 */
#include "api/quenmore.h"

#include "dispatch/dispatch.h"

namespace hmm {

void multiTrajectoryViterbi(const double* Q, const double* lnH, std::int32_t T, std::int32_t N, const double* ends,
                            std::int32_t K, std::int32_t* path, double* previous, double* current,
                            std::int32_t* back, double* candidate) {
    const ViterbiKernels& table = viterbiKernelsFor(N, cpuFeatures());
    // The last argument is false because decoding has no counts; chooseLayout returns for the
    // Viterbi group before reading it.
    const bool lanes =
        chooseLayout(KernelGroup::Viterbi, table.variant, N, trajectoryLengths(ends, K), false) == Layout::Lanes;
    (lanes ? table.multiTrajectoryViterbiLanes : table.multiTrajectoryViterbi)(Q, lnH, T, N, ends, K, path,
                                                                               previous, current, back, candidate);
}

}  // namespace hmm
