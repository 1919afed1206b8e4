// The vectorised kernels, written once for every instruction set (core/generic),
// and their common ground: the blocks of W states a row is cut into, and the one
// switch on a model's size.
//
// Each target source (core/targets/<isa>) starts with its begin.h, which names the
// target (HMM_TARGET, its namespace, and HMM_TARGET_BEGIN/END, which open and
// close that namespace with the target's instruction sets enabled) and defines
// its vocabulary, `struct Simd` (the vector type V of W doubles and its
// operations, core/simd: zero, set1, load, loadn, store, storen, add, mul, div,
// lane ...); it then includes its kernel group's header (multi_entries.h,
// single_entries.h, viterbi_entries.h, or exact_entries.h for the division
// targets). Every generic header includes what it needs, outside any target
// region (so no library code is compiled for an instruction set), and puts its
// own code between HMM_TARGET_BEGIN and HMM_TARGET_END. Each header is compiled
// once per source, for that source's one target; the target namespaces keep the
// copies apart, so no inline function compiled for one instruction set can stand
// in for another's at link time.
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
#ifndef HMM_CORE_GENERIC_ROW_BLOCKS_H
#define HMM_CORE_GENERIC_ROW_BLOCKS_H

#ifndef HMM_TARGET
#error "the generic headers are compiled by the target sources only, after their begin.h"
#endif

#include <cstdint>

#include "dispatch/dispatch.h"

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

HMM_TARGET_BEGIN

typedef Simd::V V;

constexpr int W = Simd::W;

// Models of up to this many states get kernels compiled for their size, so that
// every loop over the states is unrolled and every row lives in registers.
constexpr int kSmallMaxStates = 8;

// A size known at compile time, as bySize passes it: Size<n>::value is n.
template <int n>
struct Size {
    static constexpr int value = n;
};

// The one switch on a size (of a model, or of its blocks of W states): f(Size<n>())
// with n = N when LO <= N <= HI, so that the kernel compiled for that size runs;
// f(Size<0>()), the kernel for any size, otherwise. Returns what f returns.
template <int LO, int HI, class F>
HMM_INLINE decltype(auto) bySize(std::int32_t N, const F& f) {
    static_assert(1 <= LO && HI <= kSmallMaxStates, "sizes 1 to 8 have their own kernels");
    switch (N) {
// One case per size, laid out as a table.
// clang-format off
#define HMM_SIZE_CASE(n)                                       \
    case n:                                                    \
        if constexpr (LO <= n && n <= HI) return f(Size<n>()); \
        break;
        HMM_SIZE_CASE(1) HMM_SIZE_CASE(2) HMM_SIZE_CASE(3) HMM_SIZE_CASE(4)
        HMM_SIZE_CASE(5) HMM_SIZE_CASE(6) HMM_SIZE_CASE(7) HMM_SIZE_CASE(8)
#undef HMM_SIZE_CASE
        default: break;
        // clang-format on
    }
    return f(Size<0>());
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

HMM_TARGET_END

#endif
