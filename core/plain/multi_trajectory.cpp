/*
 * Runs scaled forward-backward over K trajectories stacked in the rows of one matrix. For each,
 * the forward pass adds the log of every row scale to L; if counts are wanted, the backward pass
 * fills beta and both passes feed counts. The recursions add onto what alpha and beta already
 * hold, so both must arrive zeroed.
 */
#include <cmath>

#include "plain/plain.h"
#include "plain/scaled_recursions.h"

namespace hmm {
namespace plain {

// With N = 0 every row only adds log(0).
void multiTrajectoryForwardBackward(const double* Q, const double* H, std::int32_t T, std::int32_t N,
                                    const double* ends, std::int32_t K, bool countsWanted, bool posteriorsWanted,
                                    double* L, double* counts, double* gamma, double* alpha, double* beta,
                                    double* xi) {
    std::int32_t s = 0;
    for (std::int32_t k = 0; k < K; ++k) {
        // Exclusive end row, stored as a double: ends {3, 5} gives rows 0..2, then 3..4.
        const auto e = static_cast<std::int32_t>(ends[k]);

        *L = *L + std::log(firstForwardRow(H, T, N, s, alpha));
        for (std::int32_t t = s + 1; t < e; ++t) {
            const double scale = forwardRow(Q, H, T, N, t, alpha);
            divideRow(alpha, T, N, t, scale);
            *L = *L + std::log(scale);
        }

        if (countsWanted) {
            lastBackwardRow(T, N, e - 1, beta);
            for (std::int32_t t = e - 2; t >= s; --t) {
                const double sum = backwardRow(Q, 1, N, H, T, N, t, beta);
                divideRow(beta, T, N, t, sum);
            }
            // Row t pairs with row t - 1, so starting at s would count a step between two
            // trajectories; a one-row trajectory adds nothing.
            countTransitionsOverRows(alpha, beta, H, Q, T, N, s + 1, e, counts, xi);
        }
        s = e;
    }

    if (posteriorsWanted) {
        // Reads the beta rows that only the countsWanted branch fills.
        posteriorProducts(alpha, beta, T * N, gamma);
        for (std::int32_t t = 0; t < T; ++t) {
            divideRow(gamma, T, N, t, sumRow(gamma, T, N, t));
        }
    }
}

// The plain loops have one layout: trajectory after trajectory.
void multiTrajectoryLanes(const double* Q, const double* H, std::int32_t T, std::int32_t N, const double* ends,
                          std::int32_t K, bool countsWanted, bool posteriorsWanted, double* L, double* counts,
                          double* gamma, double* alpha, double* beta, double* xi) {
    multiTrajectoryForwardBackward(Q, H, T, N, ends, K, countsWanted, posteriorsWanted, L, counts, gamma, alpha,
                                   beta, xi);
}

}  // namespace plain
}  // namespace hmm
