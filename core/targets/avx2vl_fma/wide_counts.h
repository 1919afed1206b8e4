// The small models' count pass with eight rows in the lanes of a 512-bit vector, for
// the AVX2 kernels built for CPUs with AVX-512 (exact_division_avx2vl_fma.cpp): each
// block's products, totals and quotients take half the instructions of two blocks
// of four rows, on a core whose units are 512 bits wide. Only blocks of eight rows
// whose every factor is positive and within 2^+-125, with Q in range and without a
// zero, and whose totals are all within the exact division's range, run here (the
// quotients then need no lane of their own: mode 3 of LaneQuotient); any other
// block, and the last rows, run the four-row blocks (generic/counts_small.h) on the
// same counts, so
// every cell still takes its rows in order and every quotient is the true one.
// The counts are kept as pairs of columns, C[p] = [column 2p | column 2p+1] (lanes
// over the source states i, the same layout as the four-row blocks' c[j]).
#ifndef HMM_CORE_TARGETS_AVX2VL_FMA_WIDE_COUNTS_H
#define HMM_CORE_TARGETS_AVX2VL_FMA_WIDE_COUNTS_H

#include <type_traits>

#include "generic/counts_small.h"
#include "generic/exact_passes.h"
#include "generic/exact_quotient.h"
#include "generic/row_blocks.h"

// The 512-bit vocabulary with its fused operations, and the exact division on it:
// the generic division compiled once more, in namespace avx2vl_fma::z512, for the
// wide count pass below (its guard cleared for this second copy).
#undef HMM_TARGET
#define HMM_TARGET avx2vl_fma::z512
HMM_TARGET_BEGIN
#include "simd/avx512.h"
#include "simd/avx512_fma.h"
typedef Simd::V V;
HMM_TARGET_END
#undef HMM_CORE_GENERIC_EXACT_QUOTIENT_H
#include "generic/exact_quotient.h"
#undef HMM_TARGET
#define HMM_TARGET avx2vl_fma

HMM_TARGET_BEGIN

// GCC 12 takes the undefined vectors that its 512-bit intrinsics pass for their
// unused merge operand for uninitialised values once they are inlined here.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace wide {

// The 512-bit vocabulary with its fused operations (namespace z512 of this
// target's source), and the exact division written once for every instruction set.
typedef z512::V Z;
using z512::exactQuotient;
using z512::nonzeroQuotient;
using z512::reciprocalLow;
HMM_INLINE __mmask8 inRange(Z x) { return z512::Simd::inRange(x); }
HMM_INLINE Z reciprocal(Z b) { return z512::Simd::div(z512::Simd::set1(1.0), b); }
HMM_INLINE void transpose(Z* v) { z512::Simd::transpose(v); }

// The posteriors of the eight rows r-1 .. r+6 (a[j] = alpha(r-1 .., j)), as
// PosteriorsOfRowsBefore.
template <int NF>
HMM_INLINE void posteriorsOfRowsBefore(const double* beta, double* gamma, std::int32_t T, std::int32_t r,
                                       const Z (&a)[NF]) {
    Z g[NF];
    Z sum = _mm512_setzero_pd();
    HMM_UNROLL
    for (int j = 0; j < NF; ++j) {
        g[j] = _mm512_mul_pd(a[j], _mm512_loadu_pd(beta + (r - 1) + T * j));
        sum = _mm512_add_pd(sum, g[j]);
    }
    const bool exact = inRange(sum) == 0xFF;
    const Z y = reciprocal(sum), ylo = reciprocalLow(sum, y);
    HMM_UNROLL
    for (int j = 0; j < NF; ++j) {
        const Z q = exact ? exactQuotient(g[j], sum, y, ylo) : _mm512_div_pd(g[j], sum);
        _mm512_storeu_pd(gamma + (r - 1) + T * j, q);
    }
}

constexpr int pairsOf(int NF) { return (NF + 1) / 2; }

template <int NF>
HMM_INLINE void toPairs(const V (&c)[NF], Z (&C)[pairsOf(NF)]) {
    C[0] = _mm512_insertf64x4(_mm512_castpd256_pd512(c[0]), NF > 1 ? c[NF > 1 ? 1 : 0] : Simd::zero(), 1);
    if constexpr (NF > 2) {
        C[NF > 2 ? 1 : 0] = _mm512_insertf64x4(_mm512_castpd256_pd512(c[2]), NF > 3 ? c[3] : Simd::zero(), 1);
    }
}

template <int NF>
HMM_INLINE void fromPairs(const Z (&C)[pairsOf(NF)], V (&c)[NF]) {
    HMM_UNROLL
    for (int j = 0; j < NF; ++j) {
        c[j] = j % 2 ? _mm512_extractf64x4_pd(C[j / 2], 1) : _mm512_castpd512_pd256(C[j / 2]);
    }
}

// Rows [tBegin, tEnd) of the count pass, and with POSTERIORS the posteriors of rows
// [tBegin - 1, tEnd - 1) (see exactCountPassSmallWithPosteriors).
template <int NF, bool POSTERIORS>
inline void countPass(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
                      std::int32_t tBegin, std::int32_t tEnd, double* counts, double* gamma, bool qInRange,
                      bool qNonzero) {
    const MakeLaneQuotient<NF, !POSTERIORS> makeQuotient{qInRange, qNonzero};
    std::int32_t t = tBegin;
    if (tEnd - t >= 8) {
        V c[NF];
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) c[j] = Simd::loadn(counts + NF * j, NF);
        Z C[pairsOf(NF)];
        toPairs<NF>(c, C);
        Z q[NF][NF];
        HMM_UNROLL
        for (int i = 0; i < NF; ++i) {
            HMM_UNROLL
            for (int j = 0; j < NF; ++j) q[i][j] = _mm512_set1_pd(Q[i + NF * j]);
        }
        const __m512i lowBits = _mm512_castpd_si512(_mm512_set1_pd(kFactorLow));
        const __m512i span = _mm512_sub_epi64(_mm512_castpd_si512(_mm512_set1_pd(kFactorHigh)), lowBits);
        for (; tEnd - t >= 8; t += 8) {
            if (tEnd - t > kCountAhead) {
                prefetchRow(alpha + (t - 1 + kCountAhead), T, NF);
                prefetchRow(H + (t + kCountAhead), T, NF);
                prefetchRow(beta + (t + kCountAhead), T, NF);
            }
            Z a[NF], h[NF], b[NF];
            // Every factor positive and within 2^+-125: its bits minus those of
            // 2^-125, as an unsigned integer, at most the span (factorsPositiveInRange).
            __m512i top = _mm512_setzero_si512();
            HMM_UNROLL
            for (int i = 0; i < NF; ++i) {
                a[i] = _mm512_loadu_pd(alpha + (t - 1) + T * i);
                h[i] = _mm512_loadu_pd(H + t + T * i);
                b[i] = _mm512_loadu_pd(beta + t + T * i);
                top = _mm512_max_epu64(top, _mm512_sub_epi64(_mm512_castpd_si512(a[i]), lowBits));
                top = _mm512_max_epu64(top, _mm512_sub_epi64(_mm512_castpd_si512(h[i]), lowBits));
                top = _mm512_max_epu64(top, _mm512_sub_epi64(_mm512_castpd_si512(b[i]), lowBits));
            }
            if (POSTERIORS) posteriorsOfRowsBefore<NF>(beta, gamma, T, t, a);
            Z x[NF][NF];
            Z total = _mm512_setzero_pd();
            HMM_UNROLL
            for (int i = 0; i < NF; ++i) {
                HMM_UNROLL
                for (int j = 0; j < NF; ++j) {
                    x[i][j] = _mm512_mul_pd(_mm512_mul_pd(_mm512_mul_pd(a[i], q[i][j]), h[j]), b[j]);
                    total = _mm512_add_pd(total, x[i][j]);
                }
            }
            if (qNonzero && _mm512_cmpgt_epu64_mask(top, span) == 0 && inRange(total) == 0xFF) {
                const Z y = reciprocal(total), ylo = reciprocalLow(total, y);
                // The pairs of columns one after the other, p fixed at compile time.
                const auto pair = [&](auto pc) __attribute__((always_inline)) {
                    constexpr int p = decltype(pc)::value;
                    Z v[8];
                    HMM_UNROLL
                    for (int k = 0; k < 8; ++k) {
                        const int i = k % 4, j = 2 * p + k / 4;
                        v[k] = i < NF && j < NF ? nonzeroQuotient(x[i < NF ? i : 0][j < NF ? j : 0], total, y, ylo)
                                                : _mm512_setzero_pd();
                    }
                    transpose(v);  // v[l]: row t + l's quotients, lanes over the cells of the pair
                    HMM_UNROLL
                    for (int l = 0; l < 8; ++l) C[p] = _mm512_add_pd(v[l], C[p]);
                };
                pair(std::integral_constant<int, 0>());
                if constexpr (NF > 2) pair(std::integral_constant<int, (NF > 2 ? 1 : 0)>());
            } else {
                fromPairs<NF>(C, c);
                countCellLanesBlock<NF, 2, true>(alpha, beta, H, Q, T, t, W, c, makeQuotient, NoRowExtra{});
                toPairs<NF>(c, C);
            }
        }
        fromPairs<NF>(C, c);
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) Simd::storen(counts + NF * j, c[j], NF);
    }
    if (t < tEnd) {
        if (POSTERIORS) {
            countPassRowLanes<NF>(alpha, beta, H, Q, T, t, tEnd, counts, makeQuotient,
                                  PosteriorsOfRowsBefore<NF>{beta, gamma, T});
        } else {
            countPassRowLanes<NF>(alpha, beta, H, Q, T, t, tEnd, counts, makeQuotient);
        }
    }
}

}  // namespace wide
#pragma GCC diagnostic pop

// The exactness check's entries of the 512-bit division, as quotients and
// nonzeroQuotients (exact_entries.h) are of the 256-bit one.
void wideQuotients(const double* x, std::int32_t n, double divisor, double* q) {
    const z512::ExactQuotient quotient(divisor);
    std::int32_t k = 0;
    for (; n - k >= 8; k += 8) z512::Simd::store(q + k, quotient(z512::Simd::load(x + k)));
    if (k < n) {
        const int m = static_cast<int>(n - k);
        z512::Simd::storen(q + k, quotient(z512::Simd::loadn(x + k, m)), m);
    }
}

void wideNonzeroQuotients(const double* x, std::int32_t n, double divisor, double* q) {
    const z512::ExactQuotient d(divisor);
    std::int32_t k = 0;
    for (; n - k >= 8; k += 8)
        z512::Simd::store(q + k, wide::nonzeroQuotient(z512::Simd::load(x + k), d.b, d.y, d.ylo));
    if (k < n) {
        const int m = static_cast<int>(n - k);
        z512::Simd::storen(q + k, wide::nonzeroQuotient(z512::Simd::loadn(x + k, m), d.b, d.y, d.ylo), m);
    }
}

HMM_TARGET_END

#endif
