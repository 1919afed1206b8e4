#include "plain/plain.h"
#include "plain/scaled_recursions.h"

namespace hmm {
namespace plain {

void forwardBackwardPasses(std::int32_t T, std::int32_t N, const double* Q, const double* qst, double* Qtrans,
                           double* ca, double* alpha, double* cb, double* beta) {
    // The backward step needs row k of Q; the copy makes it a contiguous column.
    for (std::int32_t i = 0; i < N; ++i) {
        for (std::int32_t j = 0; j < N; ++j) {
            Qtrans[i + N * j] = Q[j + N * i];
        }
    }
    // An empty trajectory has no first row to start from nor last row to end on.
    if (T < 1) {
        return;
    }

    ca[0] = firstForwardRow(qst, T, N, 0, alpha);
    for (std::int32_t t = 1; t < T; ++t) {
        ca[t] = forwardRow(Q, qst, T, N, t, alpha);
        divideRow(alpha, T, N, t, ca[t]);
    }

    cb[T - 1] = static_cast<double>(N);
    lastBackwardRow(T, N, T - 1, beta);
    for (std::int32_t t = T - 2; t >= 0; --t) {
        // Weight of k -> l is Qtrans(l, k), at l + N * k.
        cb[t] = backwardRow(Qtrans, N, 1, qst, T, N, t, beta);
        divideRow(beta, T, N, t, cb[t]);
    }
}

bool posteriorPass(std::int32_t T, std::int32_t N, const double* alpha, const double* beta, double* gamma,
                   double* s) {
    posteriorProducts(alpha, beta, T * N, gamma);
    for (std::int32_t t = 0; t < T; ++t) {
        s[t] = sumRow(gamma, T, N, t);
    }
    // All rows are judged before any is divided, so a failure leaves every row as
    // the plain products. NaN compares false and passes.
    for (std::int32_t t = 0; t < T; ++t) {
        if (s[t] <= 0.0) {
            return false;
        }
    }
    for (std::int32_t t = 0; t < T; ++t) {
        divideRow(gamma, T, N, t, s[t]);
    }
    return true;
}

bool forwardBackwardWithPosteriors(std::int32_t T, std::int32_t N, const double* Q, const double* qst,
                                   double* Qtrans, double* ca, double* alpha, double* cb, double* beta,
                                   double* gamma, double* s) {
    forwardBackwardPasses(T, N, Q, qst, Qtrans, ca, alpha, cb, beta);
    return posteriorPass(T, N, alpha, beta, gamma, s);
}

void accumulateTransitionCounts(const double* alpha, const double* beta, const double* qst, const double* Q,
                                std::int32_t T, std::int32_t N, double* counts, double* block) {
    countTransitionsOverRows(alpha, beta, qst, Q, T, N, 1, T, counts, block);
}

}  // namespace plain
}  // namespace hmm
