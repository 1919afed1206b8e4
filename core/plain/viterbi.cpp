#include "plain/plain.h"
#include "plain/viterbi_step.h"

namespace hmm {
namespace plain {

void multiTrajectoryViterbi(const double* Q, const double* lnH, std::int32_t T, std::int32_t N, const double* ends,
                            std::int32_t K, std::int32_t* path, double* previous, double* current,
                            std::int32_t* back, double* candidate) {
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

void singleTrajectoryViterbi(const double* Q, const double* lnqst, std::int32_t T, std::int32_t N, double* path,
                             double* previous, double* current, double* back, double* candidate) {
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

// The plain loops have one layout: trajectory after trajectory.
void multiTrajectoryViterbiLanes(const double* Q, const double* lnH, std::int32_t T, std::int32_t N,
                                 const double* ends, std::int32_t K, std::int32_t* path, double* previous,
                                 double* current, std::int32_t* back, double* candidate) {
    multiTrajectoryViterbi(Q, lnH, T, N, ends, K, path, previous, current, back, candidate);
}

}  // namespace plain
}  // namespace hmm
