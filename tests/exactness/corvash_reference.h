// The multi-trajectory forward-backward written as plain loops, exactly in the order
// of its definition: the oracle the optimised kernels must match bit for bit.
#ifndef HMM_TESTS_REFERENCE_CORVASH_H
#define HMM_TESTS_REFERENCE_CORVASH_H

#include <cstdint>

namespace reference {

void multiTrajectoryForwardBackward(const double* Q, const double* H, std::int32_t T, std::int32_t N,
                                    const double* ends, std::int32_t K, bool countsWanted,
                                    bool posteriorsWanted, double* L, double* counts, double* gamma,
                                    double* alpha, double* beta, double* xi);

}  // namespace reference

#endif
