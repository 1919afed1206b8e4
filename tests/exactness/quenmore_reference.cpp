// Copy of the literal quenmore decoder.
#include "kernels_reference.h"
#include "literal_viterbi.h"

namespace reference {


void multiTrajectoryViterbi(const double* Q, const double* lnH, std::int32_t T, std::int32_t N,
                            const double* ends, std::int32_t K, std::int32_t* path,
                            double* previous, double* current, std::int32_t* back,
                            double* candidate) {
    std::int32_t b = 0;
    for (std::int32_t k = 0; k < K; ++k) {
        const auto e = static_cast<std::int32_t>(ends[k]);

        // No initial-state term: the first row scores are its emissions, uncentred.
        for (std::int32_t j = 0; j < N; ++j) {
            current[j] = lnH[b + T * j];
        }
        for (std::int32_t t = b + 1; t < e; ++t) {
            centreRow(current, 1, N, previous);
            viterbiStep(Q, lnH, T, N, t, previous, current, candidate, back);
        }

        // The last row is compared as computed, without centring.
        path[e - 1] = firstLargest(current, N);
        for (std::int32_t t = e - 2; t >= b; --t) {
            path[t] = back[(t + 1) + T * path[t + 1]];
        }
        b = e;
    }

    for (std::int32_t t = 0; t < T; ++t) {
        path[t] = path[t] + 1;
    }
}

}  // namespace reference
