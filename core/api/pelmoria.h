// Scaled forward-backward over one trajectory, returning every intermediate:
// the forward and backward variables with their per-row scale factors, and the
// posteriors.
#ifndef HMM_CORE_API_PELMORIA_H
#define HMM_CORE_API_PELMORIA_H

#include <cstdint>

namespace hmm {

// Fills Qtrans with the transpose of Q, then runs the scaled forward pass (row 0
// is the emission row normalised by its own sum) and the scaled backward pass
// (the last row is 1/N with scale factor N; every other row is normalised by its
// own sum and reads Qtrans). ca(t) and cb(t) are the row sums each row was
// divided by. alpha and beta must be zero-filled on entry: their cells are summed
// into. With T = 0 only the transposed copy is made.
void forwardBackwardPasses(std::int32_t T, std::int32_t N, const double* Q, const double* qst, double* Qtrans,
                           double* ca, double* alpha, double* cb, double* beta);

// gamma(t, j) = alpha(t, j) * beta(t, j), divided by its row sum s(t). Every row
// sum is tested before any row is divided: if some s(t) <= 0 the pass returns
// false and leaves gamma holding the undivided products (a NaN sum passes).
bool posteriorPass(std::int32_t T, std::int32_t N, const double* alpha, const double* beta, double* gamma,
                   double* s);

// forwardBackwardPasses then posteriorPass, with their results and return value;
// faster than the two calls for small models, whose posteriors are taken while
// the recursions run.
bool forwardBackwardWithPosteriors(std::int32_t T, std::int32_t N, const double* Q, const double* qst,
                                   double* Qtrans, double* ca, double* alpha, double* cb, double* beta,
                                   double* gamma, double* s);

}  // namespace hmm

#endif
