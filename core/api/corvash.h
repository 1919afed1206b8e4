// Scaled forward-backward over trajectories stored back to back in one state matrix.
#ifndef HMM_CORE_API_CORVASH_H
#define HMM_CORE_API_CORVASH_H

#include <cstdint>

namespace hmm {

// ends: the K trajectory ends as the caller stored them (1-based last rows); each is
// truncated toward zero when its trajectory is processed. The caller guarantees
// 1 <= e_1 < ... < e_K <= T. L must be 0 on entry; counts (when wanted), alpha, beta
// and xi must be zero-filled. gamma is written only when posteriors are wanted.
void multiTrajectoryForwardBackward(const double* Q, const double* H, std::int32_t T, std::int32_t N,
                                    const double* ends, std::int32_t K, bool countsWanted, bool posteriorsWanted,
                                    double* L, double* counts, double* gamma, double* alpha, double* beta,
                                    double* xi);

}  // namespace hmm

#endif
