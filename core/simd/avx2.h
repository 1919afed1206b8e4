// AVX2 operations on four doubles. Included inside a target's namespace, after
// <immintrin.h>, in a region with AVX2 enabled (targets/<isa>/begin.h).
struct Avx2Ops {
    typedef __m256d V;
    static constexpr int W = 4;
    static __m256i laneMask(int n) {
        return _mm256_cmpgt_epi64(_mm256_set1_epi64x(n), _mm256_setr_epi64x(0, 1, 2, 3));
    }
    static V zero() { return _mm256_setzero_pd(); }
    static V set1(double x) { return _mm256_set1_pd(x); }
    static V load(const double* p) { return _mm256_loadu_pd(p); }
    static V loadn(const double* p, int n) { return _mm256_maskload_pd(p, laneMask(n)); }
    static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
    static void storen(double* p, V v, int n) { _mm256_maskstore_pd(p, laneMask(n), v); }
    // A store that bypasses the caches (p on a 32-byte boundary), and the fence that
    // orders such stores before any later store.
    static void stream(double* p, V v) { _mm256_stream_pd(p, v); }
    static void streamFence() { _mm_sfence(); }
    // v[k] = lanes k of the W vectors v[0], v[1], ...: a W-by-W transpose, which moves
    // bits and computes nothing.
    static void transpose(V* v) {
        const V t0 = _mm256_unpacklo_pd(v[0], v[1]), t1 = _mm256_unpackhi_pd(v[0], v[1]);
        const V t2 = _mm256_unpacklo_pd(v[2], v[3]), t3 = _mm256_unpackhi_pd(v[2], v[3]);
        v[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
        v[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
        v[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
        v[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
    }
    // The same transpose for vectors kept in memory between the two, with its
    // exchange of 128-bit halves done by the stores: storeForTranspose(block, l, x)
    // puts the halves of v[l] into a block of W*W doubles (32-byte aligned) as
    // [v0.lo v2.lo], [v1.lo v3.lo], [v0.hi v2.hi], [v1.hi v3.hi]; loadTransposed then
    // needs only the lane pairs.
    static void storeForTranspose(double* block, int l, V x) {
        double* lo = block + 4 * (l & 1) + 2 * ((l >> 1) & 1);
        _mm_store_pd(lo, _mm256_castpd256_pd128(x));
        _mm_store_pd(lo + 8, _mm256_extractf128_pd(x, 1));
    }
    static void loadTransposed(const double* block, V* v) {
        const V a = _mm256_load_pd(block), b = _mm256_load_pd(block + 4);
        const V c = _mm256_load_pd(block + 8), d = _mm256_load_pd(block + 12);
        v[0] = _mm256_unpacklo_pd(a, b);
        v[1] = _mm256_unpackhi_pd(a, b);
        v[2] = _mm256_unpacklo_pd(c, d);
        v[3] = _mm256_unpackhi_pd(c, d);
    }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V div(V a, V b) { return _mm256_div_pd(a, b); }
    // a > b ? a : b, lane by lane: b when either is NaN or both are zeros (the
    // instruction's own rule, which the compiler keeps without -ffast-math).
    static V max(V a, V b) { return _mm256_max_pd(a, b); }
    // The W lanes truncated to 32-bit integers (exact for whole numbers), stored at p.
    static void storeInt32(std::int32_t* p, V v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_cvttpd_epi32(v));
    }
    // Lanes where a > b (false when either is NaN), and a choice by lane.
    typedef __m256d Mask;
    static Mask greater(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static V select(Mask m, V ifTrue, V ifFalse) { return _mm256_blendv_pd(ifFalse, ifTrue, m); }
    // Nothing to do here: the compiler keeps a broadcast shared by several
    // selections in one register (see the AVX-512 operations).
    static void holdInRegister(V&) {}
    // v in the lanes where x is finite, +0.0 where x is an infinity or a NaN: |x| <=
    // the largest double fails for both. Two short operations beside the division
    // (or the multiplication by 1/N) of the decoders' row means, so that only the
    // final and sits on their row-to-row chain.
    static V finiteOnly(V v, V x) { return _mm256_and_pd(finite(x), v); }
    // Whether every lane of x is finite.
    static bool allFinite(V x) { return _mm256_movemask_pd(finite(x)) == 0xF; }
    // The lanes where x is finite.
    static Mask finite(V x) {
        const V magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
        return _mm256_cmp_pd(magnitude, _mm256_set1_pd(__DBL_MAX__), _CMP_LE_OQ);
    }
    // p[0], p[stride], ... (n lanes, the rest 0) and back, from scalar loads (the
    // gather instruction is slower here).
    static __m128d pair(const double* p, std::int32_t stride, int n) {
        return n >= 2 ? _mm_loadh_pd(_mm_load_sd(p), p + stride) : n == 1 ? _mm_load_sd(p) : _mm_setzero_pd();
    }
    static V gather(const double* p, std::int32_t stride, int n) {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(pair(p, stride, n)), pair(p + 2 * stride, stride, n - 2),
                                    1);
    }
    static void scatter(double* p, std::int32_t stride, int n, V v) {
        const __m128d lo = _mm256_castpd256_pd128(v), hi = _mm256_extractf128_pd(v, 1);
        _mm_store_sd(p, lo);
        if (n > 1) _mm_storeh_pd(p + stride, lo);
        if (n > 2) _mm_store_sd(p + 2 * stride, hi);
        if (n > 3) _mm_storeh_pd(p + 3 * stride, hi);
    }
};
