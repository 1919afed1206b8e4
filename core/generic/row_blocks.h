// The vectorised kernels, written once for every instruction set (core/generic),
// and their common ground: the blocks of W states a row is cut into.
//
// The generic headers are included by the target sources (core/targets/<isa>),
// each header at most once per source, inside that target's own namespace, after
// its begin.h has defined `struct Simd` (the vector type V of W doubles and its
// operations, core/simd: zero, set1, load, loadn, store, storen, add, mul, div,
// lane). The target namespaces keep the copies apart, so no inline function
// compiled for one instruction set can stand in for another's at link time; for the
// same reason no generic header includes anything or uses library templates. This
// one comes first; the sections follow in the order forward_rows, wide_rows,
// counts, posteriors, small_models, multi_trajectory, single_trajectory (viterbi
// needs this one alone).
//
// Where the bits come from. Each vector lane carries one independent quantity (one
// target state, or one row) through exactly the operations of the plain loops, in
// their order: a lane's sum starts from +0.0 (the zero fill) and takes its terms in
// ascending index order, and every product keeps its factor order. The speed comes
// from keeping many such chains in flight at once, never from regrouping one.
//
// Layouts. The forward recursion reads row i of Q for the lanes j, so it runs on
// the transposed copy QT (QT[i*N + j] = Q(i, j)) kept in the caller's N-by-N scratch
// (or in registers for small models); the backward recursion, the lanes i, and the
// count update read columns of Q itself. Counting
// and posterior totals put consecutive rows in the lanes, where state matrices are
// contiguous.

#ifndef HMM_TARGET_REGION
#error "generic headers are included by the target sources only, inside their namespace"
#endif

typedef Simd::V V;

// The loops over the G (or U) accumulators of a group must be unrolled, so that
// every accumulator stays in a register: otherwise each addition goes through memory.
#ifndef HMM_UNROLL
#define HMM_UNROLL _Pragma("GCC unroll 8")
#endif
// The row functions are inlined into their callers, so that a model size known at
// compile time (small N) folds through them.
#ifndef HMM_INLINE
#define HMM_INLINE inline __attribute__((always_inline))
#endif
constexpr int W = Simd::W;

// Models of up to eight states get a kernel compiled for their size, so that every
// loop over the states is unrolled and every row lives in registers; CALL(0) is the
// kernel for any other size.
#define HMM_BY_MODEL_SIZE(N, CALL) \
    switch (N) {                    \
        case 1: CALL(1); break;     \
        case 2: CALL(2); break;     \
        case 3: CALL(3); break;     \
        case 4: CALL(4); break;     \
        case 5: CALL(5); break;     \
        case 6: CALL(6); break;     \
        case 7: CALL(7); break;     \
        case 8: CALL(8); break;     \
        default: CALL(0); break;    \
    }

// Local row buffers: sized for kFastMaxStates and padded to whole vectors.
constexpr std::int32_t kRowCapacity = kFastMaxStates;
constexpr std::int32_t kBlockCapacity = kFastMaxStates / W;

HMM_INLINE std::int32_t blockCount(std::int32_t N) { return (N + W - 1) / W; }

// Qtrans(i, j) = Q(j, i).
inline void transposeInto(const double* Q, std::int32_t N, double* Qtrans) {
    for (std::int32_t i = 0; i < N; ++i) {
        for (std::int32_t j = 0; j < N; ++j) Qtrans[i + N * j] = Q[j + N * i];
    }
}

HMM_INLINE int lanesOfBlock(std::int32_t N, std::int32_t b) {
    const std::int32_t rest = N - b * W;
    return rest < W ? static_cast<int>(rest) : W;
}

// A vector from p[0], p[stride], ..., the first n lanes (the others 0), and back.
HMM_INLINE V gatherStrided(const double* p, std::int32_t stride, int n) { return Simd::gather(p, stride, n); }
HMM_INLINE void scatterStrided(double* p, std::int32_t stride, int n, V v) { Simd::scatter(p, stride, n, v); }

// Software prefetch of row t of a column-major state matrix (p = M + t): one line
// in each of the N columns. A row of a T-by-N matrix lies in N lines T doubles
// apart, and at N >= 16 the passes walk 2N to 4N such streams at once, more than
// the hardware prefetchers follow, so the lines are requested here ahead of use.
// A prefetch changes no value; addresses stay inside the matrix (the callers keep
// t within 0 .. T-1).
HMM_INLINE void prefetchRow(const double* p, std::int32_t T, std::int32_t N) {
    for (std::int32_t j = 0; j < N; ++j) __builtin_prefetch(p + T * j, 0, 3);
}
HMM_INLINE void prefetchRowForWrite(double* p, std::int32_t T, std::int32_t N) {
    for (std::int32_t j = 0; j < N; ++j) __builtin_prefetch(p + T * j, 1, 3);
}

// How far ahead the recursions prefetch, in rows: a line holds eight rows of a
// column, so a hint every eighth row (rows t + kRecursionAhead, t a multiple of 8)
// reaches every line of the column, kRecursionAhead rows (a microsecond or more at
// N >= 16) before it is read or written.
constexpr std::int32_t kRecursionAhead = 16;

// Runs body.run<G, TAIL>(firstBlock, tailLanes) over the blocks first .. end-1 of W
// states (end <= blockCount(N); the last block partial only when it is the model's
// last) in groups of at most four, so that each group's accumulators stay in
// registers; TAIL marks a group whose last block is partial (tailLanes lanes).
template <class Body>
HMM_INLINE void forBlockGroups(std::int32_t N, std::int32_t first, std::int32_t end, const Body& body) {
    if (first >= end) return;
    const std::int32_t nb = blockCount(N);
    const int tail = end == nb ? lanesOfBlock(N, nb - 1) : W;
    const std::int32_t full = tail == W ? end : end - 1;
    std::int32_t b = first;
    for (; b + 4 <= full; b += 4) {
        body.template run<4, false>(b, W);
    }
    const std::int32_t rem = full - b;
    if (tail == W) {
        if (rem == 1) body.template run<1, false>(b, W);
        if (rem == 2) body.template run<2, false>(b, W);
        if (rem == 3) body.template run<3, false>(b, W);
    } else {
        if (rem == 0) body.template run<1, true>(b, tail);
        if (rem == 1) body.template run<2, true>(b, tail);
        if (rem == 2) body.template run<3, true>(b, tail);
        if (rem == 3) body.template run<4, true>(b, tail);
    }
}

// All the blocks of the model.
template <class Body>
HMM_INLINE void forEachBlockGroup(std::int32_t N, const Body& body) {
    forBlockGroups(N, 0, blockCount(N), body);
}
