// AArch64 Advanced SIMD (NEON) operations on two doubles, with the members of the
// SSE2 vocabulary. Included inside a target's namespace, after <arm_neon.h>.
// Every AArch64 CPU has them, so no run-time question is asked.
//
// vmaxq_f64 and vmaxnmq_f64 are not the decoders' strict replacement (the first
// gives NaN when either lane is NaN, the second the number, and both order -0.0
// below +0.0), so max is a comparison and a selection, as the SSE2 instruction
// behaves. No operation here fuses a product into a sum: the compiler may only
// form fmla and fmadd by contraction, which -ffp-contract=off forbids.
struct NeonOps {
    typedef float64x2_t V;
    static constexpr int W = 2;
    static V zero() { return vdupq_n_f64(0.0); }
    static V set1(double x) { return vdupq_n_f64(x); }
    static V load(const double* p) { return vld1q_f64(p); }
    static V loadn(const double* p, int n) { return n >= 2 ? vld1q_f64(p) : vld1q_lane_f64(p, zero(), 0); }
    static void store(double* p, V v) { vst1q_f64(p, v); }
    // AArch64 has no streaming store that the intrinsics reach: the streaming
    // passes store through the caches, and there is nothing to order.
    static void stream(double* p, V v) { vst1q_f64(p, v); }
    static void streamFence() {}
    static void storen(double* p, V v, int n) {
        if (n >= 2) {
            vst1q_f64(p, v);
        } else {
            vst1q_lane_f64(p, v, 0);
        }
    }
    // v[k] = lanes k of the W vectors v[0], v[1], ...: a W-by-W transpose, which moves
    // bits and computes nothing.
    static void transpose(V* v) {
        const V lo = vzip1q_f64(v[0], v[1]), hi = vzip2q_f64(v[0], v[1]);
        v[0] = lo;
        v[1] = hi;
    }
    // The same transpose for vectors kept in memory between the two (block: W*W
    // doubles); with two lanes there are no halves to move early.
    static void storeForTranspose(double* block, int l, V x) { vst1q_f64(block + 2 * l, x); }
    static void loadTransposed(const double* block, V* v) {
        v[0] = vld1q_f64(block);
        v[1] = vld1q_f64(block + 2);
        transpose(v);
    }
    static V add(V a, V b) { return vaddq_f64(a, b); }
    static V sub(V a, V b) { return vsubq_f64(a, b); }
    static V mul(V a, V b) { return vmulq_f64(a, b); }
    // Correctly rounded, as the plain loops' division.
    static V div(V a, V b) { return vdivq_f64(a, b); }
    // a > b ? a : b, lane by lane: b when either is NaN or both are zeros.
    static V max(V a, V b) { return vbslq_f64(vcgtq_f64(a, b), a, b); }
    // The W lanes truncated to 32-bit integers (exact for whole numbers), stored at p.
    static void storeInt32(std::int32_t* p, V v) { vst1_s32(p, vmovn_s64(vcvtq_s64_f64(v))); }
    // Lanes where a > b (false when either is NaN), and a choice by lane.
    typedef uint64x2_t Mask;
    static Mask greater(V a, V b) { return vcgtq_f64(a, b); }
    static V select(Mask m, V ifTrue, V ifFalse) { return vbslq_f64(m, ifTrue, ifFalse); }
    // Nothing to do here: the compiler keeps a broadcast shared by several
    // selections in one register (see the AVX-512 operations).
    static void holdInRegister(V&) {}
    // v in the lanes where x is finite, +0.0 where x is an infinity or a NaN: |x| <=
    // the largest double fails for both.
    static V finiteOnly(V v, V x) { return vreinterpretq_f64_u64(vandq_u64(finite(x), vreinterpretq_u64_f64(v))); }
    // Whether every lane of x is finite.
    static bool allFinite(V x) {
        const Mask lanes = finite(x);
        return (vgetq_lane_u64(lanes, 0) & vgetq_lane_u64(lanes, 1)) != 0;
    }
    // The lanes where x is finite.
    static Mask finite(V x) { return vcleq_f64(vabsq_f64(x), vdupq_n_f64(__DBL_MAX__)); }
    // p[0], p[stride] (n lanes, the rest 0) and back.
    static V gather(const double* p, std::int32_t stride, int n) {
        const V first = vld1q_lane_f64(p, zero(), 0);
        return n >= 2 ? vld1q_lane_f64(p + stride, first, 1) : first;
    }
    static void scatter(double* p, std::int32_t stride, int n, V v) {
        vst1q_lane_f64(p, v, 0);
        if (n >= 2) vst1q_lane_f64(p + stride, v, 1);
    }
};
