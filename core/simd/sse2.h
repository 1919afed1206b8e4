// SSE2 operations on two doubles (baseline x86-64). Included inside a target's
// namespace, after <emmintrin.h>.
struct Sse2Ops {
    typedef __m128d V;
    static constexpr int W = 2;
    static V zero() { return _mm_setzero_pd(); }
    static V set1(double x) { return _mm_set1_pd(x); }
    static V load(const double* p) { return _mm_loadu_pd(p); }
    static V loadn(const double* p, int n) { return n >= 2 ? _mm_loadu_pd(p) : _mm_load_sd(p); }
    static void store(double* p, V v) { _mm_storeu_pd(p, v); }
    // A store that bypasses the caches (p on a 16-byte boundary), and the fence that
    // orders such stores before any later store.
    static void stream(double* p, V v) { _mm_stream_pd(p, v); }
    static void streamFence() { _mm_sfence(); }
    static void storen(double* p, V v, int n) {
        if (n >= 2) {
            _mm_storeu_pd(p, v);
        } else {
            _mm_store_sd(p, v);
        }
    }
    // v[k] = lanes k of the W vectors v[0], v[1], ...: a W-by-W transpose, which moves
    // bits and computes nothing.
    static void transpose(V* v) {
        const V lo = _mm_unpacklo_pd(v[0], v[1]), hi = _mm_unpackhi_pd(v[0], v[1]);
        v[0] = lo;
        v[1] = hi;
    }
    // The same transpose for vectors kept in memory between the two (block: W*W
    // doubles, 16-byte aligned); with two lanes there are no halves to move early.
    static void storeForTranspose(double* block, int l, V x) { _mm_store_pd(block + 2 * l, x); }
    static void loadTransposed(const double* block, V* v) {
        v[0] = _mm_load_pd(block);
        v[1] = _mm_load_pd(block + 2);
        transpose(v);
    }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static V div(V a, V b) { return _mm_div_pd(a, b); }
    // a > b ? a : b, lane by lane: b when either is NaN or both are zeros (the
    // instruction's own rule, which the compiler keeps without -ffast-math).
    static V max(V a, V b) { return _mm_max_pd(a, b); }
    // The W lanes truncated to 32-bit integers (exact for whole numbers), stored at p.
    static void storeInt32(std::int32_t* p, V v) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_cvttpd_epi32(v));
    }
    // Lanes where a > b (false when either is NaN), and a choice by lane.
    typedef __m128d Mask;
    static Mask greater(V a, V b) { return _mm_cmpgt_pd(a, b); }
    static V select(Mask m, V ifTrue, V ifFalse) {
        return _mm_or_pd(_mm_and_pd(m, ifTrue), _mm_andnot_pd(m, ifFalse));
    }
    // Nothing to do here: the compiler keeps a broadcast shared by several
    // selections in one register (see the AVX-512 operations).
    static void holdInRegister(V&) {}
    // v in the lanes where x is finite, +0.0 where x is an infinity or a NaN: |x| <=
    // the largest double fails for both. Two short operations beside the division
    // (or the multiplication by 1/N) of the decoders' row means, so that only the
    // final and sits on their row-to-row chain.
    static V finiteOnly(V v, V x) { return _mm_and_pd(finite(x), v); }
    // Whether every lane of x is finite.
    static bool allFinite(V x) { return _mm_movemask_pd(finite(x)) == 3; }
    // The lanes where x is finite.
    static Mask finite(V x) { return _mm_cmple_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), x), _mm_set1_pd(__DBL_MAX__)); }
    // p[0], p[stride] (n lanes, the rest 0) and back.
    static V gather(const double* p, std::int32_t stride, int n) {
        return n >= 2 ? _mm_loadh_pd(_mm_load_sd(p), p + stride) : _mm_load_sd(p);
    }
    static void scatter(double* p, std::int32_t stride, int n, V v) {
        _mm_store_sd(p, v);
        if (n >= 2) _mm_storeh_pd(p + stride, v);
    }
};
