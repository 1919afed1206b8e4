// Wide models (W < N <= kRingMaxStates), one trajectory's forward and backward
// recursions in two phases per step, each recursion's serial tail beside the
// other's products:
//   phase A: the forward products of row tf, and alongside them the backward row
//            sum of row tb + 1 (its terms in ascending order, one per step of the
//            products' loop); then that backward row is divided;
//   phase B: the backward products of row tb, and alongside them the forward row
//            sum of row tf; then that forward row is divided.
// A row sum is one chain of N ordered additions and a division; run after its own
// row's products, as in fusedRows, the next products wait on it; run inside the
// other recursion's products, it costs them nothing. Every sum keeps its order,
// every product its factors.
//
// The strided matrices are touched once per line: rows of H are read eight at a
// time (one 64-byte run per column) into a local chunk, and rows of alpha and beta
// go through local rings, written out as one 64-byte run per column once eight
// rows of a column's line are done, instead of N loads or stores, each into a
// different line T doubles away, for every row.
#ifndef HMM_CORE_GENERIC_WIDE_ROWS_H
#define HMM_CORE_GENERIC_WIDE_ROWS_H

#include "generic/row_blocks.h"

HMM_TARGET_BEGIN

constexpr std::int32_t kRingMaxStates = 64;
constexpr int kChunkRows = 8;  // rows of a column in one 64-byte line
// How far ahead (rows) the lines of H, alpha and beta are requested (see
// prefetchSlice).
constexpr std::int32_t kChunkAhead = 32;

// The chunks and rings hold their rows whole: row r of a chunk (or ring) is at
// chunk[r * width + j], width = blockCount(N) * W, so that each row's blocks are
// plain vector loads and stores; the 64-byte runs of the strided matrix are turned
// into rows (and back) by W-by-W transposes, which move bits only. The padding
// columns of a chunk are zeros.

// rows [c0, c0 + 8) ∩ [0, T) of H into the chunk.
HMM_INLINE void loadChunk(const double* H, std::int32_t T, std::int32_t N, std::int32_t c0, double* chunk) {
    const std::int32_t nb = blockCount(N), width = nb * W;
    if (c0 + kChunkRows <= T) {
        for (std::int32_t b = 0; b < nb; ++b) {
            const int n = lanesOfBlock(N, b);
            const double* p = H + c0 + T * (b * W);
            HMM_UNROLL
            for (int q = 0; q < kChunkRows; q += W) {
                V v[W];
                HMM_UNROLL
                for (int c = 0; c < W; ++c) v[c] = c < n ? Simd::load(p + q + T * c) : Simd::zero();
                Simd::transpose(v);  // v[r]: row c0 + q + r, states b*W .. b*W + W-1
                HMM_UNROLL
                for (int r = 0; r < W; ++r) Simd::store(chunk + (q + r) * width + b * W, v[r]);
            }
        }
    } else {
        const std::int32_t end = T < c0 + kChunkRows ? T : c0 + kChunkRows;
        for (std::int32_t t = c0; t < end; ++t) {
            for (std::int32_t j = 0; j < width; ++j) chunk[(t - c0) * width + j] = j < N ? H[t + T * j] : 0.0;
        }
    }
}

// Rows lo .. hi (inclusive, within one aligned chunk) of the ring to M.
HMM_INLINE void flushRing(const double* ring, double* M, std::int32_t T, std::int32_t N, std::int32_t lo,
                          std::int32_t hi) {
    const std::int32_t nb = blockCount(N), width = nb * W;
    if (hi - lo + 1 == kChunkRows) {
        for (std::int32_t b = 0; b < nb; ++b) {
            const int n = lanesOfBlock(N, b);
            double* p = M + lo + T * (b * W);
            HMM_UNROLL
            for (int q = 0; q < kChunkRows; q += W) {
                V v[W];
                HMM_UNROLL
                for (int r = 0; r < W; ++r) v[r] = Simd::load(ring + (q + r) * width + b * W);
                Simd::transpose(v);  // v[c]: rows lo + q .. lo + q + W-1 of column b*W + c
                HMM_UNROLL
                for (int c = 0; c < W; ++c) {
                    if (c < n) Simd::store(p + q + T * c, v[c]);
                }
            }
        }
    } else {
        const std::int32_t r0 = lo & (kChunkRows - 1);
        for (std::int32_t t = lo; t <= hi; ++t) {
            for (std::int32_t j = 0; j < N; ++j) M[t + T * j] = ring[(r0 + (t - lo)) * width + j];
        }
    }
}

// The lines of row t of the four streams, an eighth of the columns per row (slot
// r of the row's chunk), so that over a chunk of eight rows every line of the
// chunk kChunkAhead rows ahead is requested, a few at a time. They are requested
// into L2 only (locality 2): requested into L1 16 rows ahead, they crowd out the
// copies of Q that every step of the products reads.
HMM_INLINE void prefetchSlice(const double* p, std::int32_t T, std::int32_t N, int r, bool write) {
    const std::int32_t j0 = (r * N) >> 3, j1 = ((r + 1) * N) >> 3;
    for (std::int32_t j = j0; j < j1; ++j) {
        if (write) __builtin_prefetch(p + T * j, 1, 2);
        else __builtin_prefetch(p + T * j, 0, 2);
    }
}

// Phase A's products: forward sums of row tf into out; the group that starts at
// block sumBlock also adds sumTerms[0 .. sumCount-1] (all N when sumCount < 0)
// onto *sum in that order.
struct ForwardPhaseBody {
    const double* QT;  // row i of Q at QT + i * stride
    std::int32_t stride;
    const double* previous;
    std::int32_t N;
    const double* h;  // H(tf, ·), whole blocks
    double* out;
    const double* sumTerms;
    double* sum;
    std::int32_t sumBlock = 0;
    std::int32_t sumCount = -1;

    template <int G, bool TAIL>
    HMM_INLINE void run(std::int32_t b0, int tail) const {
        V acc[G], hv[G];
        HMM_UNROLL
        for (int g = 0; g < G; ++g) {
            acc[g] = Simd::zero();
            hv[g] = Simd::load(h + (b0 + g) * W);
        }
        const double* q = QT + b0 * W;
        double s = *sum;
        const bool first = b0 == sumBlock;
        const std::int32_t count = sumCount < 0 ? N : sumCount;
        for (std::int32_t i = 0; i < N; ++i, q += stride) {
            const V a = Simd::set1(previous[i]);
            HMM_UNROLL
            for (int g = 0; g < G; ++g) {
                const V qv = (TAIL && g == G - 1) ? Simd::loadn(q + g * W, tail) : Simd::load(q + g * W);
                acc[g] = Simd::add(acc[g], Simd::mul(Simd::mul(a, qv), hv[g]));
            }
            if (first && i < count) s = s + sumTerms[i];
        }
        if (first) *sum = s;
        HMM_UNROLL
        for (int g = 0; g < G; ++g) Simd::store(out + (b0 + g) * W, acc[g]);
    }
};

// Phase B's products: backward sums of row tb into out (c[k] = beta(tb+1, k) *
// H(tb+1, k)); the first group also adds sumTerms[0 .. N-1] onto *sum in order.
struct BackwardPhaseBody {
    const double* Q;  // column k at Q + k * stride
    std::int32_t stride;
    const double* c;
    std::int32_t N;
    double* out;
    const double* sumTerms;
    double* sum;

    template <int G, bool TAIL>
    HMM_INLINE void run(std::int32_t b0, int tail) const {
        V acc[G];
        HMM_UNROLL
        for (int g = 0; g < G; ++g) acc[g] = Simd::zero();
        const double* q = Q + b0 * W;
        double s = *sum;
        const bool first = b0 == 0;
        for (std::int32_t k = 0; k < N; ++k, q += stride) {
            const V cv = Simd::set1(c[k]);
            HMM_UNROLL
            for (int g = 0; g < G; ++g) {
                const V qv = (TAIL && g == G - 1) ? Simd::loadn(q + g * W, tail) : Simd::load(q + g * W);
                acc[g] = Simd::add(acc[g], Simd::mul(cv, qv));
            }
            if (first) s = s + sumTerms[k];
        }
        if (first) *sum = s;
        HMM_UNROLL
        for (int g = 0; g < G; ++g) Simd::store(out + (b0 + g) * W, acc[g]);
    }
};

// The local rows of one wide trajectory: row copies padded to whole vectors, the
// rings of alpha and beta and the chunks of H (rows whole, see loadChunk), packed
// one after the other at the model's own width; then, while they fit (up to 32
// states both, up to 40 the first), copies of Q for the two products loops, each
// row (or column) on a 64-byte boundary: Q and QT are the caller's, as aligned as
// its allocator made them (16 bytes from malloc), and a 512-bit load across two
// lines takes more load slots than one within a line, in loops of four or five
// loads per step.
struct WideRows {
    // The rows of kRingMaxStates states, or those of kAlignedCopyStates with both
    // copies of Q, whichever is more (25.5 KiB, 6.5 KiB more than the rows alone).
    static constexpr std::int32_t kAlignedCopyStates = 32;
    static constexpr std::int32_t kRows = 6 + 4 * kChunkRows;
    static constexpr std::int32_t kCapacity = kRows * kRingMaxStates >
                                                      (kRows + 2 * kAlignedCopyStates) * kAlignedCopyStates
                                                  ? kRows* kRingMaxStates
                                                  : (kRows + 2 * kAlignedCopyStates) * kAlignedCopyStates;
    alignas(64) double storage[kCapacity];
    double* forwardSums;
    double* backwardSums;
    double* stepWeights;
    double* previous;
    double* next;
    double* zeros;
    double* alphaRing;
    double* betaRing;
    double* forwardChunk;
    double* backwardChunk;
    const double* columns;  // Q(·, k) at columns + k * columnStride
    std::int32_t columnStride;
    const double* rowsOfQ;  // Q(i, ·) at rowsOfQ + i * rowStride
    std::int32_t rowStride;
    // N <= kRingMaxStates; QT[i*N + j] = Q(i, j), the forward recursion's layout.
    WideRows(std::int32_t N, const double* Q, const double* QT) {
        const std::int32_t width = blockCount(N) * W;
        double* p = storage;
        double** rows[] = {&forwardSums, &backwardSums, &stepWeights, &previous, &next, &zeros};
        for (double** row : rows) {
            *row = p;
            p += width;
        }
        double** blocks[] = {&alphaRing, &betaRing, &forwardChunk, &backwardChunk};
        for (double** block : blocks) {
            *block = p;
            p += kChunkRows * width;
        }
        for (std::int32_t j = 0; j < width; ++j) previous[j] = next[j] = zeros[j] = 0.0;
        // Q's columns (or, transposed, its rows) padded to the width where the
        // storage has room, else the caller's own layout.
        const auto padded = [&](bool transposed, const double* own, const double*& at, std::int32_t& stride) {
            at = own;
            stride = N;
            if ((p - storage) + N * width > kCapacity) return;
            for (std::int32_t k = 0; k < N; ++k) {
                for (std::int32_t i = 0; i < width; ++i) {
                    p[i + width * k] = i < N ? (transposed ? Q[k + N * i] : Q[i + N * k]) : 0.0;
                }
            }
            at = p;
            stride = width;
            p += N * width;
        };
        padded(false, Q, columns, columnStride);
        padded(true, QT, rowsOfQ, rowStride);
    }
};

// Row tf of alpha of the trajectory [s, e), its sums in w.forwardSums normalised by
// scale: into the row copy w.previous and the ring, and out when its chunk (or the
// trajectory) is complete.
HMM_INLINE void finishForward(WideRows& w, double* alpha, std::int32_t T, std::int32_t N, std::int32_t s,
                              std::int32_t e, std::int32_t tf, double scale) {
    const std::int32_t nb = blockCount(N), width = nb * W;
    constexpr std::int32_t mask = kChunkRows - 1;
    const V sv = Simd::set1(scale);
    for (std::int32_t b = 0; b < nb; ++b) {
        const V a = Simd::div(Simd::load(w.forwardSums + b * W), sv);
        Simd::store(w.previous + b * W, a);
        Simd::store(w.alphaRing + (tf & mask) * width + b * W, a);
    }
    if ((tf & mask) == mask || tf == e - 1) {
        const std::int32_t low = (tf & ~mask) > s + 1 ? (tf & ~mask) : s + 1;
        flushRing(w.alphaRing, alpha, T, N, low, tf);
    }
}

// Rows s+1 .. e-1 of alpha and e-2 .. s of beta of the trajectory [s, e), from
// alpha(s, ·) in w.previous and beta(e-1, ·) in w.next (both already in the
// matrices). forwardScale(tf, scale) is called for tf = s+1 .. e-1 in ascending
// order, backwardSum(tb, sum) for tb = e-2 .. s in descending order.
template <class ForwardScale, class BackwardSum>
HMM_INLINE void wideTrajectory(const double* H, std::int32_t T, std::int32_t N, std::int32_t s, std::int32_t e,
                               double* alpha, double* beta, WideRows& w, const ForwardScale& forwardScale,
                               const BackwardSum& backwardSum) {
    const std::int32_t nb = blockCount(N), width = nb * W;
    constexpr std::int32_t mask = kChunkRows - 1;
    // Row x of beta, normalised by sum: into next, the ring, and out when its
    // chunk is complete.
    auto finishBackward = [&](std::int32_t x, double sum) __attribute__((always_inline)) {
        const V bv = Simd::set1(sum);
        for (std::int32_t b = 0; b < nb; ++b) {
            const V be = Simd::div(Simd::load(w.backwardSums + b * W), bv);
            Simd::store(w.next + b * W, be);
            Simd::store(w.betaRing + (x & mask) * width + b * W, be);
        }
        backwardSum(x, sum);
        if ((x & mask) == 0 || x == s) {
            const std::int32_t top = (x | mask) < e - 2 ? (x | mask) : e - 2;
            flushRing(w.betaRing, beta, T, N, x, top);
        }
    };
    for (std::int32_t m = 1; s + m < e; ++m) {
        const std::int32_t tf = s + m, tb = e - 1 - m, u = tb + 1;
        if (m == 1 || (tf & mask) == 0) loadChunk(H, T, N, tf & ~mask, w.forwardChunk);
        if (m == 1 || (u & mask) == mask) loadChunk(H, T, N, u & ~mask, w.backwardChunk);
        if (tf + kChunkAhead < T) {
            prefetchSlice(H + tf + kChunkAhead, T, N, tf & mask, false);
            prefetchSlice(alpha + tf + kChunkAhead, T, N, tf & mask, true);
        }
        if (tb - kChunkAhead >= 0) {
            prefetchSlice(H + (u - kChunkAhead), T, N, u & mask, false);
            prefetchSlice(beta + (tb - kChunkAhead), T, N, tb & mask, true);
        }
        // Phase A.
        double bsum = 0.0;
        forEachBlockGroup(N, ForwardPhaseBody{w.rowsOfQ, w.rowStride, w.previous, N,
                                              w.forwardChunk + (tf & mask) * width, w.forwardSums,
                                              m > 1 ? w.backwardSums : w.zeros, &bsum});
        if (m > 1) finishBackward(u, bsum);
        // Phase B.
        for (std::int32_t b = 0; b < nb; ++b) {
            const V hv = Simd::load(w.backwardChunk + (u & mask) * width + b * W);
            Simd::store(w.stepWeights + b * W, Simd::mul(Simd::load(w.next + b * W), hv));
        }
        double scale = 0.0;
        forEachBlockGroup(N, BackwardPhaseBody{w.columns, w.columnStride, w.stepWeights, N, w.backwardSums,
                                               w.forwardSums, &scale});
        finishForward(w, alpha, T, N, s, e, tf, scale);
        forwardScale(tf, scale);
    }
    // The last backward row, row s, has its sum alone.
    if (e - s > 1) {
        double sum = 0.0;
        for (std::int32_t j = 0; j < N; ++j) sum = sum + w.backwardSums[j];
        finishBackward(s, sum);
    }
}

// Rows s+1 .. e-1 of alpha of the trajectory [s, e) alone (no backward rows wanted),
// from alpha(s, ·) in w.previous (already in the matrix), through the chunks of H and
// the ring of alpha as in wideTrajectory; forwardScale(tf, scale) is called for
// tf = s+1 .. e-1 in ascending order.
template <class ForwardScale>
HMM_INLINE void wideForward(const double* H, std::int32_t T, std::int32_t N, std::int32_t s, std::int32_t e,
                            double* alpha, WideRows& w, const ForwardScale& forwardScale) {
    const std::int32_t nb = blockCount(N), width = nb * W;
    constexpr std::int32_t mask = kChunkRows - 1;
    for (std::int32_t tf = s + 1; tf < e; ++tf) {
        if (tf == s + 1 || (tf & mask) == 0) loadChunk(H, T, N, tf & ~mask, w.forwardChunk);
        if (tf + kChunkAhead < T) {
            prefetchSlice(H + tf + kChunkAhead, T, N, tf & mask, false);
            prefetchSlice(alpha + tf + kChunkAhead, T, N, tf & mask, true);
        }
        // The row's products in two halves of its blocks; the second half's loop also
        // takes the first half's terms of the row sum, so that only the second
        // half's terms are left in series after the products.
        const std::int32_t half = nb / 2;
        double scale = 0.0, unused = 0.0;
        const double* h = w.forwardChunk + (tf & mask) * width;
        forBlockGroups(N, 0, half,
                       ForwardPhaseBody{w.rowsOfQ, w.rowStride, w.previous, N, h, w.forwardSums, w.zeros, &unused,
                                        -1, 0});
        forBlockGroups(N, half, nb,
                       ForwardPhaseBody{w.rowsOfQ, w.rowStride, w.previous, N, h, w.forwardSums, w.forwardSums,
                                        &scale, half, half * W});
        for (std::int32_t j = half * W; j < N; ++j) scale = scale + w.forwardSums[j];
        finishForward(w, alpha, T, N, s, e, tf, scale);
        forwardScale(tf, scale);
    }
}

HMM_TARGET_END

#endif
