// Copy of the literal drusket decoder.
#include "kernels_reference.h"
#include "literal_viterbi.h"

namespace reference {


void singleTrajectoryViterbi(const double* Q, const double* lnqst, std::int32_t T, std::int32_t N,
                             double* path, double* previous, double* current, double* back,
                             double* candidate) {
    if (T < 1) {
        return;  // an empty trace has no row, and so no state, to choose
    }

    // No initial-state term: the first row scores are its emissions, centred.
    centreRow(lnqst, T, N, current);
    for (std::int32_t t = 1; t < T; ++t) {
        for (std::int32_t j = 0; j < N; ++j) {
            previous[j] = current[j];
        }
        viterbiStep(Q, lnqst, T, N, t, previous, current, candidate, back);
        centreRow(current, 1, N, current);
    }

    path[T - 1] = static_cast<double>(firstLargest(current, N));
    for (std::int32_t t = T - 2; t >= 0; --t) {
        const auto p = static_cast<std::int32_t>(path[t + 1]);
        path[t] = back[(t + 1) + T * p];
    }

    for (std::int32_t t = 0; t < T; ++t) {
        path[t] = 1.0 + path[t];
    }
}

}  // namespace reference
