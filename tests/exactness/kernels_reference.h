// The other kernels' computations as plain loops (copies of their first, literal
// implementations): the oracles of the optimised paths.
#ifndef HMM_TESTS_REFERENCE_KERNELS_H
#define HMM_TESTS_REFERENCE_KERNELS_H

#include <cstdint>

namespace reference {

// pelmoria
void forwardBackwardPasses(std::int32_t T, std::int32_t N, const double* Q, const double* qst,
                           double* Qtrans, double* ca, double* alpha, double* cb, double* beta);
// Multiplies alpha by beta entry by entry into gamma, stores each row's sum in s and divides the
// row by it: products 0.5 and 1.5 sum to 2 and give 0.25 and 0.75. It returns false when a row sum
// is zero or negative, and gamma then holds the undivided products for every row while s still has
// every sum. A NaN sum does not fail the check, so the result alone does not promise finite
// posteriors.
bool posteriorPass(std::int32_t T, std::int32_t N, const double* alpha, const double* beta,
                   double* gamma, double* s);

// tilbery
void accumulateTransitionCountsPlain(const double* alpha, const double* beta, const double* qst,
                                     const double* Q, std::int32_t T, std::int32_t N, double* counts,
                                     double* block);

// quenmore
void multiTrajectoryViterbi(const double* Q, const double* lnH, std::int32_t T, std::int32_t N,
                            const double* ends, std::int32_t K, std::int32_t* path,
                            double* previous, double* current, std::int32_t* back,
                            double* candidate);

// drusket
void singleTrajectoryViterbi(const double* Q, const double* lnqst, std::int32_t T, std::int32_t N,
                             double* path, double* previous, double* current, double* back,
                             double* candidate);

}  // namespace reference

#endif
