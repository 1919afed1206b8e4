// AVX-512 operations on eight doubles, masked loads and stores for partial
// blocks. Included inside a variant's namespace, after <immintrin.h>, in a source
// built with -mavx512f.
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
    static V add(V a, V b) { return _mm512_add_pd(a, b); }
    static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static V div(V a, V b) { return _mm512_div_pd(a, b); }
    // p[0], p[stride], ... (n lanes, the rest 0) and back; stride * 7 fits 32 bits.
    static __m256i strides(std::int32_t stride) {
        return _mm256_mullo_epi32(_mm256_set1_epi32(stride), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    static V gather(const double* p, std::int32_t stride, int n) {
        return _mm512_mask_i32gather_pd(_mm512_setzero_pd(), laneMask(n), strides(stride), p, 8);
    }
    static void scatter(double* p, std::int32_t stride, int n, V v) {
        _mm512_mask_i32scatter_pd(p, laneMask(n), strides(stride), v, 8);
    }
};
