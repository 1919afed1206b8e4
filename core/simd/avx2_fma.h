// The AVX2 operations that only the exact division may use (generic/exact_quotient.h):
// the fused multiply-adds, and the range tests and fixes of its lanes. Included
// inside the namespace of targets/avx2_fma and targets/avx2vl_fma, after
// simd/avx2.h, in a region with AVX2 and FMA enabled (and, with HMM_SIMD_AVX512VL,
// AVX-512VL).

struct Simd : Avx2Ops {
    static V fmadd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
    static V fnmadd(V a, V b, V c) { return _mm256_fnmadd_pd(a, b, c); }
    static V inRange(V x) {
        const V ax = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
        return _mm256_and_pd(_mm256_cmp_pd(ax, _mm256_set1_pd(0x1p-500), _CMP_GE_OQ),
                             _mm256_cmp_pd(ax, _mm256_set1_pd(0x1p500), _CMP_LE_OQ));
    }
    static bool allInRange(V b, int n) {
        const int want = (1 << n) - 1;
        return (_mm256_movemask_pd(inRange(b)) & want) == want;
    }
    // x with b's sign added: x / b for x = +-0.
    static V zeroQuotient(V x, V b) { return _mm256_xor_pd(x, _mm256_and_pd(b, _mm256_set1_pd(-0.0))); }
    static V zeroFix(V x, V z, V q) {
        return _mm256_blendv_pd(q, z, _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_EQ_OQ));
    }
    static bool factorsInRange(V x) {
        const V ax = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
        const V ok = _mm256_or_pd(_mm256_cmp_pd(ax, _mm256_setzero_pd(), _CMP_EQ_OQ),
                                  _mm256_and_pd(_mm256_cmp_pd(ax, _mm256_set1_pd(0x1p-125), _CMP_GE_OQ),
                                                _mm256_cmp_pd(ax, _mm256_set1_pd(0x1p125), _CMP_LE_OQ)));
        return _mm256_movemask_pd(ok) == 0xF;
    }
    // factorsInRange of every vector a[0..n), h[0..n), b[0..n) together, in few
    // operations and one test. With ax = |f|:
    //  * upper: ax <= 2^125 (ordered: false for NaN), by a compare per factor;
    //  * lower: every nonzero ax >= 2^-125. The bits of ax minus one, read as a
    //    double, are the double just below ax for every nonzero ax (ax is
    //    nonnegative, and the bits of nonnegative doubles order like their
    //    values), and all ones, a NaN, for ax = 0; vminpd keeps its second operand
    //    when either is NaN, so the running minimum m (from +Inf) skips the zeros,
    //    and m >= the double below 2^-125 exactly when every nonzero ax >= 2^-125.
    static bool factorsInRange(const V* a, const V* h, const V* b, int n) {
        const V absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
        const __m256i one = _mm256_set1_epi64x(1);
        const V high = _mm256_set1_pd(0x1p125);
        V bad = _mm256_setzero_pd(), low = _mm256_set1_pd(HUGE_VAL);
        const auto take = [&](V f) {
            const V ax = _mm256_and_pd(f, absMask);
            bad = _mm256_or_pd(bad, _mm256_cmp_pd(ax, high, _CMP_NLE_UQ));
            low = _mm256_min_pd(_mm256_castsi256_pd(_mm256_sub_epi64(_mm256_castpd_si256(ax), one)), low);
        };
        for (int i = 0; i < n; ++i) {
            take(a[i]);
            take(h[i]);
            take(b[i]);
        }
        const V belowLow = _mm256_set1_pd(0x1.fffffffffffffp-126);  // the double below 2^-125
        bad = _mm256_or_pd(bad, _mm256_cmp_pd(low, belowLow, _CMP_LT_OQ));
        return _mm256_movemask_pd(bad) == 0;
    }
    // Whether every lane of a[0..n), h[0..n), b[0..n) is positive and within 2^-125
    // .. 2^125. The bits of positive doubles, as integers, order like their values
    // (and +Inf and the NaNs above them); the bits of zero and of every negative
    // double are outside the bits of 2^-125 .. 2^125 (0, or the sign bit set), so the
    // test is on the bits alone: each f minus the bits of 2^-125, as an unsigned
    // integer, at most the bits of 2^125 minus those of 2^-125. Negative factors
    // fail it and are judged by factorsInRange instead.
    static bool factorsPositiveInRange(const V* a, const V* h, const V* b, int n) {
        const __m256i lowBits = _mm256_castpd_si256(_mm256_set1_pd(0x1p-125));
        const __m256i span = _mm256_sub_epi64(_mm256_castpd_si256(_mm256_set1_pd(0x1p125)), lowBits);
#ifdef HMM_SIMD_AVX512VL
        // The unsigned 64-bit maximum of AVX-512VL: two operations a factor.
        __m256i top = _mm256_setzero_si256();
        const auto take = [&](V f) {
            top = _mm256_max_epu64(top, _mm256_sub_epi64(_mm256_castpd_si256(f), lowBits));
        };
        for (int i = 0; i < n; ++i) {
            take(a[i]);
            take(h[i]);
            take(b[i]);
        }
        return _mm256_cmpgt_epu64_mask(top, span) == 0;
#else
        // AVX2 compares signed 64-bit integers only: the differences at most span
        // (signed), and none negative (the sign bits ORed together).
        __m256i bad = _mm256_setzero_si256(), below = _mm256_setzero_si256();
        const auto take = [&](V f) {
            const __m256i d = _mm256_sub_epi64(_mm256_castpd_si256(f), lowBits);
            bad = _mm256_or_si256(bad, _mm256_cmpgt_epi64(d, span));
            below = _mm256_or_si256(below, d);
        };
        for (int i = 0; i < n; ++i) {
            take(a[i]);
            take(h[i]);
            take(b[i]);
        }
        return _mm256_testz_si256(bad, bad) && _mm256_movemask_pd(_mm256_castsi256_pd(below)) == 0;
#endif
    }
    static bool allNonzero(V x) {
        return _mm256_movemask_pd(_mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_EQ_OQ)) == 0;
    }
    // 2^e, exactly (|e| < 1023).
    static constexpr double binade(int e) {
        double x = 1.0;
        for (; e > 0; --e) x *= 2.0;
        for (; e < 0; ++e) x *= 0.5;
        return x;
    }
    // Whether every value taken is nonzero and within 2^-E .. 2^E in magnitude, with
    // one test at the end: a compare per value flags the magnitudes above 2^E and
    // the NaNs (unordered), and the running minimum of the magnitudes (vminpd keeps
    // its second operand, the minimum so far, past a NaN, which is flagged already)
    // must not fall below 2^-E, which zeros and subnormals do.
    template <int E>
    struct NonzeroWithin {
        V bad, low;
        NonzeroWithin() : bad(_mm256_setzero_pd()), low(_mm256_set1_pd(HUGE_VAL)) {}
        void take(V f) {
            const V ax = _mm256_andnot_pd(_mm256_set1_pd(-0.0), f);
            bad = _mm256_or_pd(bad, _mm256_cmp_pd(ax, _mm256_set1_pd(binade(E)), _CMP_NLE_UQ));
            low = _mm256_min_pd(ax, low);
        }
        bool holds() const {
            return _mm256_movemask_pd(
                       _mm256_or_pd(bad, _mm256_cmp_pd(low, _mm256_set1_pd(binade(-E)), _CMP_LT_OQ))) == 0;
        }
    };
    // The factors of the count pass: factorsInRange and allNonzero of each, together.
    typedef NonzeroWithin<125> NonzeroRangeTest;
    // The posterior products: each within the exact division's range, and nonzero.
    typedef NonzeroWithin<500> NonzeroQuotientRangeTest;
    static V fixup(V x, V b, V z, V q) {
        const V zero = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_EQ_OQ);
        q = _mm256_blendv_pd(q, z, zero);
        const V good = _mm256_or_pd(inRange(x), zero);
        if (_mm256_movemask_pd(good) != 0xF) q = _mm256_blendv_pd(_mm256_div_pd(x, b), q, good);
        return q;
    }
};
