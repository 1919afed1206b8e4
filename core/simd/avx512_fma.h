// The AVX-512 operations that only the exact division may use (generic/exact_quotient.h):
// the fused multiply-adds, and the range tests and fixes of its lanes. Included
// inside a namespace after simd/avx512.h, in a region with AVX-512F enabled: by the
// AVX-512 division source, and for the 512-bit count pass of the AVX2 division built
// for AVX-512 CPUs.
struct Simd : Avx512Ops {
    static V fmadd(V a, V b, V c) { return _mm512_fmadd_pd(a, b, c); }
    static V fnmadd(V a, V b, V c) { return _mm512_fnmadd_pd(a, b, c); }
    static __mmask8 inRange(V x) {
        const V ax = _mm512_abs_pd(x);
        return static_cast<__mmask8>(_mm512_cmp_pd_mask(ax, _mm512_set1_pd(0x1p-500), _CMP_GE_OQ) &
                                     _mm512_cmp_pd_mask(ax, _mm512_set1_pd(0x1p500), _CMP_LE_OQ));
    }
    static bool allInRange(V b, int n) {
        const __mmask8 want = laneMask(n);
        return (inRange(b) & want) == want;
    }
    // x with b's sign added (x / b for x = +-0), by integer logic: AVX-512F has no
    // logic on doubles.
    static V zeroQuotient(V x, V b) {
        const __m512i sign = _mm512_and_si512(_mm512_castpd_si512(b), _mm512_set1_epi64(INT64_MIN));
        return _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(x), sign));
    }
    static V zeroFix(V x, V z, V q) {
        return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_EQ_OQ), q, z);
    }
    static bool factorsInRange(V x) {
        const V ax = _mm512_abs_pd(x);
        const __mmask8 ok = static_cast<__mmask8>(_mm512_cmp_pd_mask(ax, _mm512_setzero_pd(), _CMP_EQ_OQ) |
                                                  (_mm512_cmp_pd_mask(ax, _mm512_set1_pd(0x1p-125), _CMP_GE_OQ) &
                                                   _mm512_cmp_pd_mask(ax, _mm512_set1_pd(0x1p125), _CMP_LE_OQ)));
        return ok == 0xFF;
    }
    static bool allNonzero(V x) { return _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_EQ_OQ) == 0; }
    // Whether every value taken is nonzero and within 2^-E .. 2^E in magnitude, from
    // running bounds of the magnitudes' bits: the bits of nonnegative doubles, read
    // as unsigned integers, order like their values, and those of a NaN lie above
    // infinity's, so the unsigned minimum and maximum decide it, NaNs included, in
    // three operations per vector and one test at the end. The bits of 2^+-E are
    // its biased exponent alone.
    template <int E>
    struct NonzeroWithin {
        __m512i lo, hi;
        NonzeroWithin() : lo(_mm512_set1_epi64(-1)), hi(_mm512_setzero_si512()) {}
        void take(V f) {
            const __m512i ax = _mm512_and_si512(_mm512_castpd_si512(f), _mm512_set1_epi64(0x7FFFFFFFFFFFFFFF));
            lo = _mm512_min_epu64(lo, ax);
            hi = _mm512_max_epu64(hi, ax);
        }
        bool holds() const {
            const __mmask8 low =
                _mm512_cmp_epu64_mask(lo, _mm512_set1_epi64(static_cast<long long>(1023 - E) << 52),
                                      _MM_CMPINT_NLT);
            const __mmask8 high =
                _mm512_cmp_epu64_mask(hi, _mm512_set1_epi64(static_cast<long long>(1023 + E) << 52), _MM_CMPINT_LE);
            return (low & high) == 0xFF;
        }
    };
    // The factors of the count pass: factorsInRange and allNonzero of each, together.
    typedef NonzeroWithin<125> NonzeroRangeTest;
    // The posterior products: each within the exact division's range, and nonzero.
    typedef NonzeroWithin<500> NonzeroQuotientRangeTest;
    // factorsInRange of every vector a[0..n), h[0..n), b[0..n), tested together.
    static bool factorsInRange(const V* a, const V* h, const V* b, int n) {
        bool ok = true;
        for (int i = 0; i < n; ++i) {
            ok &= factorsInRange(a[i]);
            ok &= factorsInRange(h[i]);
            ok &= factorsInRange(b[i]);
        }
        return ok;
    }
    static V fixup(V x, V b, V z, V q) {
        const __mmask8 zero = _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_EQ_OQ);
        q = _mm512_mask_blend_pd(zero, q, z);
        const __mmask8 other = static_cast<__mmask8>(~(inRange(x) | zero));
        if (other) q = _mm512_mask_div_pd(q, other, x, b);
        return q;
    }
};
