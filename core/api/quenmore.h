// Log-domain Viterbi paths of trajectories stored back to back in one state matrix.
#ifndef HMM_CORE_API_QUENMORE_H
#define HMM_CORE_API_QUENMORE_H

#include <cstdint>

namespace hmm {

// Q: N-by-N log transition weights; lnH: T-by-N log emission weights; ends: the K
// trajectory ends as the caller stored them (1-based last rows), each truncated
// toward zero when its trajectory is decoded. The caller guarantees T >= 1, N >= 1
// and 1 <= e_1 < ... < e_K <= T.
//
// path (T entries) must be zero-filled: rows after the last end are never decoded
// and come out as state 1. On return it holds 1-based states. previous, current
// and candidate are N doubles each, back is T-by-N; all four are scratch, and
// current holds the uncentred scores of the last trajectory's last row.
void multiTrajectoryViterbi(const double* Q, const double* lnH, std::int32_t T, std::int32_t N, const double* ends,
                            std::int32_t K, std::int32_t* path, double* previous, double* current,
                            std::int32_t* back, double* candidate);

}  // namespace hmm

#endif
