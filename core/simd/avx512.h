// AVX-512 operations on eight doubles, masked loads and stores for partial
// blocks. Included inside a target's namespace, after <immintrin.h>, in a source
// with AVX-512F enabled (targets/<isa>/begin.h).
struct Avx512Ops {
    typedef __m512d V;
    static constexpr int W = 8;
    static __mmask8 laneMask(int n) { return static_cast<__mmask8>((1u << n) - 1u); }
    static V zero() { return _mm512_setzero_pd(); }
    static V set1(double x) { return _mm512_set1_pd(x); }
    static V load(const double* p) { return _mm512_loadu_pd(p); }
    static V loadn(const double* p, int n) { return _mm512_maskz_loadu_pd(laneMask(n), p); }
    static void store(double* p, V v) { _mm512_storeu_pd(p, v); }
    static void storen(double* p, V v, int n) { _mm512_mask_storeu_pd(p, laneMask(n), v); }
    // A store that bypasses the caches (p on a 64-byte boundary: a whole line), and the
    // fence that orders such stores before any later store.
    static void stream(double* p, V v) { _mm512_stream_pd(p, v); }
    static void streamFence() { _mm_sfence(); }
    // v[k] = lanes k of the W vectors v[0], v[1], ...: a W-by-W transpose, which moves
    // bits and computes nothing. Pairs of lanes first, then pairs of 128-bit
    // quarters twice (0x88 takes quarters 0 and 2 of each source, 0xDD quarters 1, 3).
    static void transpose(V* v) {
        const V t0 = _mm512_unpacklo_pd(v[0], v[1]), t1 = _mm512_unpackhi_pd(v[0], v[1]);
        const V t2 = _mm512_unpacklo_pd(v[2], v[3]), t3 = _mm512_unpackhi_pd(v[2], v[3]);
        const V t4 = _mm512_unpacklo_pd(v[4], v[5]), t5 = _mm512_unpackhi_pd(v[4], v[5]);
        const V t6 = _mm512_unpacklo_pd(v[6], v[7]), t7 = _mm512_unpackhi_pd(v[6], v[7]);
        // u[0], u[1]: lanes 0/4 and 2/6 of v[0..3]; u[2], u[3]: lanes 1/5 and 3/7; u[4..7]
        // the same of v[4..7].
        const V u[8] = {_mm512_shuffle_f64x2(t0, t2, 0x88), _mm512_shuffle_f64x2(t0, t2, 0xDD),
                        _mm512_shuffle_f64x2(t1, t3, 0x88), _mm512_shuffle_f64x2(t1, t3, 0xDD),
                        _mm512_shuffle_f64x2(t4, t6, 0x88), _mm512_shuffle_f64x2(t4, t6, 0xDD),
                        _mm512_shuffle_f64x2(t5, t7, 0x88), _mm512_shuffle_f64x2(t5, t7, 0xDD)};
        v[0] = _mm512_shuffle_f64x2(u[0], u[4], 0x88);
        v[4] = _mm512_shuffle_f64x2(u[0], u[4], 0xDD);
        v[2] = _mm512_shuffle_f64x2(u[1], u[5], 0x88);
        v[6] = _mm512_shuffle_f64x2(u[1], u[5], 0xDD);
        v[1] = _mm512_shuffle_f64x2(u[2], u[6], 0x88);
        v[5] = _mm512_shuffle_f64x2(u[2], u[6], 0xDD);
        v[3] = _mm512_shuffle_f64x2(u[3], u[7], 0x88);
        v[7] = _mm512_shuffle_f64x2(u[3], u[7], 0xDD);
    }
    // The same transpose for vectors kept in memory between the two, with its
    // exchange of 256-bit halves done by the stores: storeForTranspose(block, l, x)
    // puts the halves of v[l] into a block of W*W doubles (64-byte aligned) so that
    // each of the block's vectors holds two halves, [v0.lo v2.lo], [v1.lo v3.lo],
    // [v4.lo v6.lo], [v5.lo v7.lo], then the same of the high halves; from there
    // loadTransposed needs the lane pairs and one step of 128-bit quarters: half the
    // quarter shuffles of transpose, the moves that share a pipe with the
    // multiplies (the lane pairs run beside them).
    static void storeForTranspose(double* block, int l, V x) {
        double* lo = block + 8 * ((l & 1) + ((l >> 2) << 1)) + 4 * ((l >> 1) & 1);
        _mm256_store_pd(lo, _mm512_castpd512_pd256(x));
        _mm256_store_pd(lo + 32, _mm512_extractf64x4_pd(x, 1));
    }
    static void loadTransposed(const double* block, V* v) {
        for (int h = 0; h < 2; ++h) {
            const double* p = block + 32 * h;
            // t0, t1: lane pairs (v0, v1) and (v2, v3), rows 0 and 2 (t0) or 1 and 3
            // (t1) of this half; t2, t3 the same of (v4, v5) and (v6, v7).
            const V a = _mm512_load_pd(p), b = _mm512_load_pd(p + 8);
            const V c = _mm512_load_pd(p + 16), d = _mm512_load_pd(p + 24);
            const V t0 = _mm512_unpacklo_pd(a, b), t1 = _mm512_unpackhi_pd(a, b);
            const V t2 = _mm512_unpacklo_pd(c, d), t3 = _mm512_unpackhi_pd(c, d);
            v[4 * h] = _mm512_shuffle_f64x2(t0, t2, 0x88);
            v[4 * h + 1] = _mm512_shuffle_f64x2(t1, t3, 0x88);
            v[4 * h + 2] = _mm512_shuffle_f64x2(t0, t2, 0xDD);
            v[4 * h + 3] = _mm512_shuffle_f64x2(t1, t3, 0xDD);
        }
    }
    static V add(V a, V b) { return _mm512_add_pd(a, b); }
    static V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static V div(V a, V b) { return _mm512_div_pd(a, b); }
    // a > b ? a : b, lane by lane: b when either is NaN or both are zeros (the
    // instruction's own rule, which the compiler keeps without -ffast-math).
    static V max(V a, V b) { return _mm512_max_pd(a, b); }
    // The W lanes truncated to 32-bit integers (exact for whole numbers), stored at p.
    static void storeInt32(std::int32_t* p, V v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_cvttpd_epi32(v));
    }
    // Lanes where a > b (false when either is NaN), and a choice by lane.
    typedef __mmask8 Mask;
    static Mask greater(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static V select(Mask m, V ifTrue, V ifFalse) { return _mm512_mask_blend_pd(m, ifFalse, ifTrue); }
    // The compiler would fold a broadcast used by several selections into each of
    // them, a masked load per candidate; one register shared by the selections is
    // faster.
    __attribute__((always_inline)) static void holdInRegister(V& v) { __asm__("" : "+v"(v)); }
    // v in the lanes where x is finite, +0.0 where x is an infinity or a NaN: |x| <=
    // the largest double fails for both. Two short operations beside the division
    // (or the multiplication by 1/N) of the decoders' row means, so that only the
    // final masked move sits on their row-to-row chain.
    static V finiteOnly(V v, V x) { return _mm512_maskz_mov_pd(finite(x), v); }
    // Whether every lane of x is finite.
    static bool allFinite(V x) { return finite(x) == 0xFF; }
    // The lanes where x is finite.
    static Mask finite(V x) {
        const V magnitude = _mm512_castsi512_pd(
            _mm512_andnot_si512(_mm512_castpd_si512(_mm512_set1_pd(-0.0)), _mm512_castpd_si512(x)));
        return _mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(__DBL_MAX__), _CMP_LE_OQ);
    }
    // p[0], p[stride], ... (n lanes, the rest 0) and back. Built from scalar loads and
    // lane stores: the gather and scatter instructions are slower here.
    static __m128d pair(const double* p, std::int32_t stride, int n) {
        return n >= 2 ? _mm_loadh_pd(_mm_load_sd(p), p + stride) : n == 1 ? _mm_load_sd(p) : _mm_setzero_pd();
    }
    static V gather(const double* p, std::int32_t stride, int n) {
        const __m256d lo = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair(p, stride, n)),
                                                pair(p + 2 * stride, stride, n - 2), 1);
        if (n <= 4) return _mm512_insertf64x4(_mm512_setzero_pd(), lo, 0);
        const __m256d hi = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair(p + 4 * stride, stride, n - 4)),
                                                pair(p + 6 * stride, stride, n - 6), 1);
        return _mm512_insertf64x4(_mm512_insertf64x4(_mm512_setzero_pd(), lo, 0), hi, 1);
    }
    static void storePair(double* p, std::int32_t stride, int n, __m128d v) {
        if (n >= 1) _mm_store_sd(p, v);
        if (n >= 2) _mm_storeh_pd(p + stride, v);
    }
    static void scatter(double* p, std::int32_t stride, int n, V v) {
        const __m256d lo = _mm512_extractf64x4_pd(v, 0);
        storePair(p, stride, n, _mm256_castpd256_pd128(lo));
        storePair(p + 2 * stride, stride, n - 2, _mm256_extractf128_pd(lo, 1));
        if (n <= 4) return;
        const __m256d hi = _mm512_extractf64x4_pd(v, 1);
        storePair(p + 4 * stride, stride, n - 4, _mm256_castpd256_pd128(hi));
        storePair(p + 6 * stride, stride, n - 6, _mm256_extractf128_pd(hi, 1));
    }
};
