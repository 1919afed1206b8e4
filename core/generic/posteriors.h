#ifndef HMM_TARGET_REGION
#error "generic headers are included by the target sources only, inside their namespace"
#endif
// Posteriors: gamma = alpha .* beta, each row divided by its own sum; lanes over rows.

// Rows from t0 + kPosteriorAhead are prefetched by the block of rows t0 (one line
// per column of alpha, beta and gamma) when ahead is set.
constexpr std::int32_t kPosteriorAhead = 4 * W;

// gamma = alpha .* beta for the n rows from t0; returns their row sums (lanes over rows).
template <bool PART>
HMM_INLINE V productsWithRowSums(const double* alpha, const double* beta, std::int32_t T, std::int32_t N,
                                 std::int32_t t0, int n, double* gamma, bool ahead) {
    V sum = Simd::zero();
    for (std::int32_t j = 0; j < N; ++j) {
        const std::int32_t o = t0 + T * j;
        if (ahead) {
            __builtin_prefetch(alpha + o + kPosteriorAhead, 0, 3);
            __builtin_prefetch(beta + o + kPosteriorAhead, 0, 3);
            __builtin_prefetch(gamma + o + kPosteriorAhead, 1, 3);
        }
        const V g = PART ? Simd::mul(Simd::loadn(alpha + o, n), Simd::loadn(beta + o, n))
                         : Simd::mul(Simd::load(alpha + o), Simd::load(beta + o));
        if (PART) Simd::storen(gamma + o, g, n); else Simd::store(gamma + o, g);
        sum = Simd::add(sum, g);
    }
    return sum;
}

template <bool PART>
HMM_INLINE void posteriorBlock(const double* alpha, const double* beta, std::int32_t T, std::int32_t N,
                           std::int32_t t0, int n, double* gamma, bool ahead = false) {
    const V sum = productsWithRowSums<PART>(alpha, beta, T, N, t0, n, gamma, ahead);
    for (std::int32_t j = 0; j < N; ++j) {
        const std::int32_t o = t0 + T * j;
        if (PART) Simd::storen(gamma + o, Simd::div(Simd::loadn(gamma + o, n), sum), n);
        else Simd::store(gamma + o, Simd::div(Simd::load(gamma + o), sum));
    }
}

// Rows [tBegin, tEnd).
inline void posteriorRows(const double* alpha, const double* beta, std::int32_t T, std::int32_t N,
                          double* gamma, std::int32_t tBegin, std::int32_t tEnd) {
    std::int32_t t = tBegin;
    for (; tEnd - t >= W; t += W) posteriorBlock<false>(alpha, beta, T, N, t, W, gamma, tEnd - t > kPosteriorAhead);
    if (t < tEnd) posteriorBlock<true>(alpha, beta, T, N, t, static_cast<int>(tEnd - t), gamma);
}

template <int NF>
void TrueDivisionUpdate::smallPassWithPosteriors(const double* alpha, const double* beta, const double* H,
                                                 const double* Q, std::int32_t T, std::int32_t tBegin,
                                                 std::int32_t tEnd, double* counts, double* gamma) const {
    smallPass<NF>(alpha, beta, H, Q, T, tBegin, tEnd, counts);
    if (tBegin < tEnd) posteriorRows(alpha, beta, T, NF, gamma, tBegin - 1, tEnd - 1);
}

struct TrueDivisionPosteriors {
    void operator()(const double* alpha, const double* beta, std::int32_t T, std::int32_t N, double* gamma,
                    std::int32_t tBegin, std::int32_t tEnd) const {
        posteriorRows(alpha, beta, T, N, gamma, tBegin, tEnd);
    }
};
