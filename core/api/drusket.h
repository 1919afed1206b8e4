// Log-domain Viterbi path of one trajectory.
#ifndef HMM_CORE_API_DRUSKET_H
#define HMM_CORE_API_DRUSKET_H

#include <cstdint>

namespace hmm {

// Q: N-by-N log transition weights; lnqst: T-by-N log emission weights, all T rows
// one trajectory. N >= 1 whenever T >= 1; T = 0 decodes nothing.
//
// path (T doubles) receives the 1-based states as whole numbers; every entry is
// written. previous, current and candidate are N doubles each, back is T-by-N
// doubles; all four are scratch, and current holds the centred scores of the last
// row. Every row, the first and the last included, is centred once it is complete.
void singleTrajectoryViterbi(const double* Q, const double* lnqst, std::int32_t T, std::int32_t N, double* path,
                             double* previous, double* current, double* back, double* candidate);

}  // namespace hmm

#endif
