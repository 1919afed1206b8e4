// Posteriors: gamma = alpha .* beta, each row divided by its own sum; lanes over
// rows. The division is the target's (true_division.h, exact_passes.h), given as
// makeQuotient.
#ifndef HMM_CORE_GENERIC_POSTERIORS_H
#define HMM_CORE_GENERIC_POSTERIORS_H

#include "generic/row_blocks.h"

HMM_TARGET_BEGIN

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
        if (PART) Simd::storen(gamma + o, g, n);
        else Simd::store(gamma + o, g);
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
inline void posteriorRows(const double* alpha, const double* beta, std::int32_t T, std::int32_t N, double* gamma,
                          std::int32_t tBegin, std::int32_t tEnd) {
    std::int32_t t = tBegin;
    for (; tEnd - t >= W; t += W) posteriorBlock<false>(alpha, beta, T, N, t, W, gamma, tEnd - t > kPosteriorAhead);
    if (t < tEnd) posteriorBlock<true>(alpha, beta, T, N, t, static_cast<int>(tEnd - t), gamma);
}

// Posterior products and their row sums s (lanes over rows; s assigned).
template <bool PART>
HMM_INLINE void productsAndSums(const double* alpha, const double* beta, std::int32_t T, std::int32_t N,
                                std::int32_t t0, int n, double* gamma, double* s, bool ahead = false) {
    const V sum = productsWithRowSums<PART>(alpha, beta, T, N, t0, n, gamma, ahead);
    if (PART) Simd::storen(s + t0, sum, n);
    else Simd::store(s + t0, sum);
}

// Rows ahead of the posteriors' block whose lines of alpha, beta (and gamma, when
// its stores are not streamed) are requested, into L2: 16 vectors of rows, far
// enough ahead to cover the latency of memory without crowding L1 (the distances
// tried are in docs/performance.md).
constexpr std::int32_t kPosteriorStreamAhead = 16 * W;

// Posteriors of matrices of at least this many elements have gamma written with
// streaming stores (when its columns allow it, see posteriorsWithSums): 1 MiB per
// matrix, past what L2 would keep for the caller anyway.
constexpr std::int64_t kStreamedPosteriorElements = 1 << 17;

// The posteriors of the n rows from t0: gamma = alpha .* beta, each row divided by
// its sum; returns the sums (lanes over rows). makeQuotient(sum, n, test) gives the
// division of the block's products by the sums, test having taken every product of
// the block (makeQuotient.blockTest()), so that a block whose products all allow it
// divides without a check of each quotient; the division is applied as its own
// type (apply), so that a block's quotients run without a test of the mode each.
// Each element of gamma is stored once, by a streaming store when STREAM (then
// every column's block starts on a vector boundary): the products of the first
// kBlockCapacity columns (one vector each, a buffer of kRowCapacity doubles as the
// recursions' h) are kept for the division, those of further columns taken again
// from alpha and beta (in L1 by then) rather than stored into gamma and read back.
// Keeping them is faster than taking all of them again. prefetch(o) is called for
// the offset o of each column's block as it is summed.
template <bool PART, bool STREAM, class MakeQuotient, class Prefetch>
HMM_INLINE V dividedPosteriorBlock(const double* alpha, const double* beta, std::int32_t T, std::int32_t N,
                                   std::int32_t t0, int n, double* gamma, const Prefetch& prefetch,
                                   const MakeQuotient& makeQuotient) {
    auto product = [&](std::int32_t o) __attribute__((always_inline)) {
        return PART ? Simd::mul(Simd::loadn(alpha + o, n), Simd::loadn(beta + o, n))
                    : Simd::mul(Simd::load(alpha + o), Simd::load(beta + o));
    };
    const std::int32_t kept = N < kBlockCapacity ? N : kBlockCapacity;
    V g[kBlockCapacity];
    V sum = Simd::zero();
    auto test = makeQuotient.blockTest();
    for (std::int32_t j = 0; j < N; ++j) {
        const std::int32_t o = t0 + T * j;
        prefetch(o);
        const V p = product(o);
        if (j < kept) g[j] = p;
        test.take(p);
        sum = Simd::add(sum, p);
    }
    makeQuotient(sum, n, test).apply([&](const auto& divide) __attribute__((always_inline)) {
        auto put = [&](std::int32_t o, V q) __attribute__((always_inline)) {
            if (PART) Simd::storen(gamma + o, q, n);
            else if (STREAM) Simd::stream(gamma + o, q);
            else Simd::store(gamma + o, q);
        };
        for (std::int32_t j = 0; j < kept; ++j) put(t0 + T * j, divide(g[j]));
        for (std::int32_t j = kept; j < N; ++j) put(t0 + T * j, divide(product(t0 + T * j)));
    });
    return sum;
}

// The same with the sums assigned to s; returns false when a sum is <= 0 (NaN
// passes); the rows are divided all the same. Lines kPosteriorStreamAhead rows
// ahead are requested when ahead is set.
template <bool PART, bool STREAM, class MakeQuotient>
HMM_INLINE bool posteriorBlockWithSums(const double* alpha, const double* beta, std::int32_t T, std::int32_t N,
                                       std::int32_t t0, int n, double* gamma, double* s, bool ahead,
                                       const MakeQuotient& makeQuotient) {
    const auto prefetch = [&](std::int32_t o) __attribute__((always_inline)) {
        if (ahead) {
            __builtin_prefetch(alpha + o + kPosteriorStreamAhead, 0, 2);
            __builtin_prefetch(beta + o + kPosteriorStreamAhead, 0, 2);
            if (!STREAM) __builtin_prefetch(gamma + o + kPosteriorStreamAhead, 1, 2);
        }
    };
    const V sum = dividedPosteriorBlock<PART, STREAM>(alpha, beta, T, N, t0, n, gamma, prefetch, makeQuotient);
    if (PART) Simd::storen(s + t0, sum, n);
    else Simd::store(s + t0, sum);
    bool ok = true;
    for (int r = 0; r < n; ++r) ok &= !(s[t0 + r] <= 0.0);
    return ok;
}

// Rows [tBegin, tEnd) as posteriorBlockWithSums; false when any of their sums is <= 0.
// Large matrices whose columns all start at the same offset within a vector (T a
// multiple of W) stream gamma's stores, which saves reading each line of gamma into
// the cache before it is overwritten; the first rows up to a vector boundary of
// gamma form a block of their own.
template <class MakeQuotient>
inline bool posteriorsWithSums(const double* alpha, const double* beta, std::int32_t T, std::int32_t N,
                               double* gamma, double* s, std::int32_t tBegin, std::int32_t tEnd,
                               const MakeQuotient& makeQuotient) {
    bool ok = true;
    std::int32_t t = tBegin;
    const auto address = reinterpret_cast<std::uintptr_t>(gamma + tBegin);
    const bool stream = static_cast<std::int64_t>(T) * N >= kStreamedPosteriorElements && T % W == 0 &&
                        address % sizeof(double) == 0;
    if (stream) {
        const auto head = static_cast<std::int32_t>((W - (address / sizeof(double)) % W) % W);
        if (head > 0 && head <= tEnd - t) {
            ok &= posteriorBlockWithSums<true, false>(alpha, beta, T, N, t, static_cast<int>(head), gamma, s, false,
                                                      makeQuotient);
            t += head;
        }
        for (; tEnd - t >= W; t += W) {
            ok &= posteriorBlockWithSums<false, true>(alpha, beta, T, N, t, W, gamma, s,
                                                      tEnd - t > kPosteriorStreamAhead, makeQuotient);
        }
        Simd::streamFence();
    } else {
        for (; tEnd - t >= W; t += W) {
            ok &= posteriorBlockWithSums<false, false>(alpha, beta, T, N, t, W, gamma, s,
                                                       tEnd - t > kPosteriorStreamAhead, makeQuotient);
        }
    }
    if (t < tEnd) {
        ok &= posteriorBlockWithSums<true, false>(alpha, beta, T, N, t, static_cast<int>(tEnd - t), gamma, s, false,
                                                  makeQuotient);
    }
    return ok;
}

// The posterior stage with its check: the rows are divided by their sums in one
// pass, each sum tested as it is taken; only when one fails (some s(t) <= 0) is
// every row given the plain products again, with every s, the same bits as having
// judged all sums before dividing any. The gateway ends with an error on a failure,
// so its second pass costs nothing that matters, while a check before the division
// would need the products (or alpha and beta) read twice. withSums(alpha, beta, T,
// N, gamma, s, tBegin, tEnd) is posteriorsWithSums with the variant's division.
template <class WithSums>
inline bool checkedPosteriors(std::int32_t T, std::int32_t N, const double* alpha, const double* beta,
                              double* gamma, double* s, const WithSums& withSums) {
    if (withSums(alpha, beta, T, N, gamma, s, 0, T)) return true;
    std::int32_t t = 0;
    for (; T - t >= W; t += W) productsAndSums<false>(alpha, beta, T, N, t, W, gamma, s, T - t > kPosteriorAhead);
    if (t < T) productsAndSums<true>(alpha, beta, T, N, t, static_cast<int>(T - t), gamma, s);
    return false;
}

HMM_TARGET_END

#endif
