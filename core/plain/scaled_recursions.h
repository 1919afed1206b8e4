// The scaled forward and backward recursions and the posterior products, row by
// row, and the transition counts, shared by the plain loops of the single- and the
// multi-trajectory forward-backward kernels.
//
// Every sum is accumulated term by term in ascending index order onto the
// current value of its cell (the zero fill of a freshly created array), and every
// normalisation divides by the row's own sum: callers rely on these exact bits.
#ifndef HMM_CORE_PLAIN_SCALED_RECURSIONS_H
#define HMM_CORE_PLAIN_SCALED_RECURSIONS_H

#include <cstdint>

namespace hmm {

// Sum of row t of a T-by-N state matrix, ascending j, from 0.
inline double sumRow(const double* X, std::int32_t T, std::int32_t N, std::int32_t t) {
    double sum = 0.0;
    for (std::int32_t j = 0; j < N; ++j) {
        sum = sum + X[t + T * j];
    }
    return sum;
}

inline void divideRow(double* X, std::int32_t T, std::int32_t N, std::int32_t t, double divisor) {
    for (std::int32_t j = 0; j < N; ++j) {
        X[t + T * j] = X[t + T * j] / divisor;
    }
}

// First forward row of a trajectory starting at row s: the emission row itself,
// normalised by its sum (no initial-state distribution). Returns the sum.
inline double firstForwardRow(const double* H, std::int32_t T, std::int32_t N, std::int32_t s, double* alpha) {
    const double scale = sumRow(H, T, N, s);
    for (std::int32_t j = 0; j < N; ++j) {
        alpha[s + T * j] = H[s + T * j] / scale;
    }
    return scale;
}

// Unnormalised forward row t from the normalised row t - 1:
// alpha(t, j) += (alpha(t-1, i) * Q(i, j)) * H(t, j) over ascending i, into the
// cell's current value. Returns the row sum over ascending j.
inline double forwardRow(const double* Q, const double* H, std::int32_t T, std::int32_t N, std::int32_t t,
                         double* alpha) {
    double scale = 0.0;
    for (std::int32_t j = 0; j < N; ++j) {
        const double h = H[t + T * j];
        double a = alpha[t + T * j];
        for (std::int32_t i = 0; i < N; ++i) {
            a = a + (alpha[(t - 1) + T * i] * Q[i + N * j]) * h;
        }
        alpha[t + T * j] = a;
        scale = scale + a;
    }
    return scale;
}

// Last backward row of a trajectory: the uniform row 1/N, not normalised further.
inline void lastBackwardRow(std::int32_t T, std::int32_t N, std::int32_t t, double* beta) {
    const double uniform = 1.0 / static_cast<double>(N);
    for (std::int32_t j = 0; j < N; ++j) {
        beta[t + T * j] = uniform;
    }
}

// Unnormalised backward row t from the normalised row t + 1:
// beta(t, i) += (beta(t+1, j) * H(t+1, j)) * w(i -> j) over ascending j. The weight
// of a step from i to j is W[i * fromStride + j * toStride]: strides (1, N) read Q
// itself, (N, 1) read its transposed copy. Returns the row sum over ascending i.
inline double backwardRow(const double* W, std::int32_t fromStride, std::int32_t toStride, const double* H,
                          std::int32_t T, std::int32_t N, std::int32_t t, double* beta) {
    double sum = 0.0;
    for (std::int32_t i = 0; i < N; ++i) {
        double b = beta[t + T * i];
        for (std::int32_t j = 0; j < N; ++j) {
            b = b + (beta[(t + 1) + T * j] * H[(t + 1) + T * j]) * W[i * fromStride + j * toStride];
        }
        beta[t + T * i] = b;
        sum = sum + b;
    }
    return sum;
}

// gamma(n) = alpha(n) * beta(n) for n = 0 .. count - 1.
inline void posteriorProducts(const double* alpha, const double* beta, std::int32_t count, double* gamma) {
    for (std::int32_t n = 0; n < count; ++n) {
        gamma[n] = alpha[n] * beta[n];
    }
}

// Adds, for every row t in [tBegin, tEnd), the normalised block of pair weights
// ((alpha(t-1, i) * Q(i, j)) * H(t, j)) * beta(t, j) to counts. The block's total
// is summed with i outer and j inner; each element is divided by the total.
// block is N-by-N scratch, overwritten at every row.
inline void countTransitionsOverRows(const double* alpha, const double* beta, const double* H, const double* Q,
                                     std::int32_t T, std::int32_t N, std::int32_t tBegin, std::int32_t tEnd,
                                     double* counts, double* block) {
    for (std::int32_t t = tBegin; t < tEnd; ++t) {
        double total = 0.0;
        for (std::int32_t i = 0; i < N; ++i) {
            for (std::int32_t j = 0; j < N; ++j) {
                const double x = ((alpha[(t - 1) + T * i] * Q[i + N * j]) * H[t + T * j]) * beta[t + T * j];
                block[i + N * j] = x;
                total = total + x;
            }
        }
        const std::int32_t pairs = N * N;
        for (std::int32_t k = 0; k < pairs; ++k) {
            counts[k] = block[k] / total + counts[k];
        }
    }
}

}  // namespace hmm

#endif
