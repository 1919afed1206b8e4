/*
 * Picks the kernel table for N states on this CPU, then its row or lane entry from the trajectory
 * lengths, and forwards the arguments unchanged.
 */
#include "api/corvash.h"

#include "dispatch/dispatch.h"

namespace hmm {

void multiTrajectoryForwardBackward(const double* Q, const double* H, std::int32_t T, std::int32_t N,
                                    const double* ends, std::int32_t K, bool countsWanted, bool posteriorsWanted,
                                    double* L, double* counts, double* gamma, double* alpha, double* beta,
                                    double* xi) {
    const MultiTrajectoryKernels& table = multiTrajectoryKernelsFor(N, cpuFeatures());
    // The table's own variant is passed because its vector width sets the threshold: at four
    // doubles per vector, fewer than 4 * (2 * 4) = 32 trajectories stay on rows.
    const bool lanes = chooseLayout(KernelGroup::MultiTrajectory, table.variant, N, trajectoryLengths(ends, K),
                                    countsWanted) == Layout::Lanes;
    (lanes ? table.multiTrajectoryLanes : table.multiTrajectoryForwardBackward)(Q, H, T, N, ends, K, countsWanted,
                                                                                posteriorsWanted, L, counts, gamma,
                                                                                alpha, beta, xi);
}

}  // namespace hmm
