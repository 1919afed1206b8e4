// The vectorised kernels, written once for every instruction-set variant.
//
// Included by exactly one source file per variant, inside that variant's own
// namespace, after it has defined `struct Simd` (the vector type V of W doubles and
// its operations: zero, set1, load, loadn, store, storen, add, mul, div, lane). The
// variant namespaces keep the copies apart, so no inline function compiled for one
// instruction set can stand in for another's at link time; for the same reason this
// file includes nothing and uses no library templates.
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

#ifndef HMM_FAST_KERNELS_VARIANT
#error "fast_kernels.h is included by the variant sources only"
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

// ---------------------------------------------------------------------------
// Scaled forward recursion, lanes over the target states j.

struct ForwardRowBody {
    const double* QT;
    const double* previous;  // alpha(t-1, ·), contiguous
    std::int32_t T, N;
    const V* h;    // H(t, ·) by blocks
    double* row;   // the unnormalised sums, by blocks

    template <int G, bool TAIL>
    HMM_INLINE void run(std::int32_t b0, int tail) const {
        V acc[G];
        HMM_UNROLL
        for (int g = 0; g < G; ++g) acc[g] = Simd::zero();
        const double* q = QT + b0 * W;
        for (std::int32_t i = 0; i < N; ++i, q += N) {
            const V a = Simd::set1(previous[i]);
            HMM_UNROLL
            for (int g = 0; g < G; ++g) {
                const V qv = (TAIL && g == G - 1) ? Simd::loadn(q + g * W, tail) : Simd::load(q + g * W);
                acc[g] = Simd::add(acc[g], Simd::mul(Simd::mul(a, qv), h[b0 + g]));
            }
        }
        HMM_UNROLL
        for (int g = 0; g < G; ++g) Simd::store(row + (b0 + g) * W, acc[g]);
    }
};

// Row t of alpha from the normalised row t - 1; returns the row's scale.
// previous: alpha(t-1, ·) on entry, alpha(t, ·) on return (the same values as the
// matrix, kept contiguous: the next row reads it from there, so the recursion's
// chain never waits on N loads T doubles apart; whole vectors, padding lanes junk).
HMM_INLINE double forwardRow(const double* QT, const double* H, std::int32_t T, std::int32_t N,
                         std::int32_t t, double* alpha, double* row, V* h, double* previous) {
    const std::int32_t nb = blockCount(N);
    if ((t & 7) == 0 && t + kRecursionAhead < T) {
        prefetchRow(H + t + kRecursionAhead, T, N);
        prefetchRowForWrite(alpha + t + kRecursionAhead, T, N);
    }
    for (std::int32_t b = 0; b < nb; ++b) {
        h[b] = gatherStrided(H + t + T * (b * W), T, lanesOfBlock(N, b));
    }
    forEachBlockGroup(N, ForwardRowBody{QT, previous, T, N, h, row});
    double scale = 0.0;
    for (std::int32_t j = 0; j < N; ++j) scale = scale + row[j];
    const V sv = Simd::set1(scale);
    for (std::int32_t b = 0; b < nb; ++b) {
        const V a = Simd::div(Simd::load(row + b * W), sv);
        Simd::store(previous + b * W, a);
        scatterStrided(alpha + t + T * (b * W), T, lanesOfBlock(N, b), a);
    }
    return scale;
}

// ---------------------------------------------------------------------------
// A forward row and a backward row in one loop: the forward sums over source states
// and the backward sums over target states both take one term per iteration, each
// accumulator in its own order, so the two recursions' chains share every iteration.

struct FusedRowsBody {
    const double* QT;
    const double* Q;
    const double* previous;  // alpha(tf-1, ·), contiguous
    std::int32_t T, N;
    const V* h;              // H(tf, ·) by blocks
    const double* c;         // c[j] = beta(tb+1, j) * H(tb+1, j)
    double* forwardRow;
    double* backwardRow;

    template <int G, bool TAIL>
    HMM_INLINE void run(std::int32_t b0, int tail) const {
        V af[G], ab[G];
        HMM_UNROLL
        for (int g = 0; g < G; ++g) {
            af[g] = Simd::zero();
            ab[g] = Simd::zero();
        }
        const double* qt = QT + b0 * W;
        const double* q = Q + b0 * W;
        for (std::int32_t k = 0; k < N; ++k, qt += N, q += N) {
            const V a = Simd::set1(previous[k]);
            const V cv = Simd::set1(c[k]);
            HMM_UNROLL
            for (int g = 0; g < G; ++g) {
                const bool part = TAIL && g == G - 1;
                const V qtv = part ? Simd::loadn(qt + g * W, tail) : Simd::load(qt + g * W);
                const V qv = part ? Simd::loadn(q + g * W, tail) : Simd::load(q + g * W);
                af[g] = Simd::add(af[g], Simd::mul(Simd::mul(a, qtv), h[b0 + g]));
                ab[g] = Simd::add(ab[g], Simd::mul(cv, qv));
            }
        }
        HMM_UNROLL
        for (int g = 0; g < G; ++g) {
            Simd::store(forwardRow + (b0 + g) * W, af[g]);
            Simd::store(backwardRow + (b0 + g) * W, ab[g]);
        }
    }
};

// Forward row tf and backward row tb together; returns the forward scale, and the
// backward row sum in backwardSum. previous and next hold alpha(tf-1, ·) and
// beta(tb+1, ·) on entry and alpha(tf, ·), beta(tb, ·) on return: contiguous copies
// of the matrices' rows (as in forwardRow), so that the chains from row to row run
// through contiguous buffers and the strided matrices are only written.
HMM_INLINE double fusedRows(const double* QT, const double* Q, const double* H, std::int32_t T, std::int32_t N,
                            std::int32_t tf, std::int32_t tb, double* alpha, double* beta, double* forwardSums,
                            double* backwardSums, double* c, V* h, double& backwardSum, double* previous,
                            double* next) {
    const std::int32_t nb = blockCount(N);
    if ((tf & 7) == 0) {
        const std::int32_t fa = tf + kRecursionAhead, ba = tb - kRecursionAhead;
        if (fa < T) {
            prefetchRow(H + fa, T, N);
            prefetchRowForWrite(alpha + fa, T, N);
        }
        if (ba >= 0) {
            prefetchRow(H + (ba + 1), T, N);
            prefetchRowForWrite(beta + ba, T, N);
        }
    }
    for (std::int32_t b = 0; b < nb; ++b) {
        const int n = lanesOfBlock(N, b);
        h[b] = gatherStrided(H + tf + T * (b * W), T, n);
        Simd::store(c + b * W, Simd::mul(Simd::load(next + b * W), gatherStrided(H + (tb + 1) + T * (b * W), T, n)));
    }
    forEachBlockGroup(N, FusedRowsBody{QT, Q, previous, T, N, h, c, forwardSums, backwardSums});
    double scale = 0.0, sum = 0.0;
    for (std::int32_t j = 0; j < N; ++j) {
        scale = scale + forwardSums[j];
        sum = sum + backwardSums[j];
    }
    const V sv = Simd::set1(scale), bv = Simd::set1(sum);
    for (std::int32_t b = 0; b < nb; ++b) {
        const int n = lanesOfBlock(N, b);
        const V a = Simd::div(Simd::load(forwardSums + b * W), sv);
        const V be = Simd::div(Simd::load(backwardSums + b * W), bv);
        Simd::store(previous + b * W, a);
        Simd::store(next + b * W, be);
        scatterStrided(alpha + tf + T * (b * W), T, n, a);
        scatterStrided(beta + tb + T * (b * W), T, n, be);
    }
    backwardSum = sum;
    return scale;
}

// ---------------------------------------------------------------------------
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
// into L2 only (locality 2): requested into L1 16 rows ahead, they crowded out the
// copies of Q that every step of the products reads (N = 32, T = 2*10^5: the
// recursions 1.2 to 1.4 times slower than with these hints).
HMM_INLINE void prefetchSlice(const double* p, std::int32_t T, std::int32_t N, int r, bool write) {
    const std::int32_t j0 = (r * N) >> 3, j1 = ((r + 1) * N) >> 3;
    for (std::int32_t j = j0; j < j1; ++j) {
        if (write) __builtin_prefetch(p + T * j, 1, 2); else __builtin_prefetch(p + T * j, 0, 2);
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
// lines takes about 1.6 times the load slots of one within a line, in loops of
// four or five loads per step (N = 32, T = 2*10^5, Q and QT 16 bytes off a line:
// the two recursions 1.1 to 1.15 times faster on these copies).
struct WideRows {
    // The rows of kRingMaxStates states, or those of kAlignedCopyStates with both
    // copies of Q, whichever is more (25.5 KiB, 6.5 KiB more than the rows alone).
    static constexpr std::int32_t kAlignedCopyStates = 32;
    static constexpr std::int32_t kRows = 6 + 4 * kChunkRows;
    static constexpr std::int32_t kCapacity =
        kRows * kRingMaxStates > (kRows + 2 * kAlignedCopyStates) * kAlignedCopyStates
            ? kRows * kRingMaxStates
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
HMM_INLINE void wideTrajectory(const double* H, std::int32_t T, std::int32_t N,
                               std::int32_t s, std::int32_t e, double* alpha, double* beta, WideRows& w,
                               const ForwardScale& forwardScale, const BackwardSum& backwardSum) {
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
        forEachBlockGroup(N, ForwardPhaseBody{w.rowsOfQ, w.rowStride, w.previous, N, w.forwardChunk + (tf & mask) * width, w.forwardSums,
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
HMM_INLINE void wideForward(const double* H, std::int32_t T, std::int32_t N, std::int32_t s,
                            std::int32_t e, double* alpha, WideRows& w, const ForwardScale& forwardScale) {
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
        forBlockGroups(N, 0, half, ForwardPhaseBody{w.rowsOfQ, w.rowStride, w.previous, N, h, w.forwardSums, w.zeros, &unused, -1, 0});
        forBlockGroups(N, half, nb,
                       ForwardPhaseBody{w.rowsOfQ, w.rowStride, w.previous, N, h, w.forwardSums, w.forwardSums, &scale, half, half * W});
        for (std::int32_t j = half * W; j < N; ++j) scale = scale + w.forwardSums[j];
        finishForward(w, alpha, T, N, s, e, tf, scale);
        forwardScale(tf, scale);
    }
}

// ---------------------------------------------------------------------------
// Transition counts. The total of a row is one chain of N*N additions, so rows go
// into the lanes (U vectors of W rows at once); the update of the counts then runs
// row after row, lanes over the source states i of one column j of counts.

// ahead: how many rows of the next block (from t0 + U*W) to prefetch, spread over
// the loop over i (column i of alpha, H and beta at step i).
template <int U, bool PART>
HMM_INLINE void countTotals(const double* alpha, const double* beta, const double* H, const double* Q,
                        std::int32_t T, std::int32_t N, std::int32_t t0, int lastLanes,
                        double* totals, std::int32_t ahead = 0) {
    V tot[U];
    HMM_UNROLL
    for (int u = 0; u < U; ++u) tot[u] = Simd::zero();
    for (std::int32_t i = 0; i < N; ++i) {
        V a[U];
        const double* ap = alpha + (t0 - 1) + T * i;
        for (std::int32_t r = 0; r < ahead; r += 8) {
            const std::int32_t o = t0 + U * W + r + T * i;
            __builtin_prefetch(alpha + (o - 1), 0, 3);
            __builtin_prefetch(H + o, 0, 3);
            __builtin_prefetch(beta + o, 0, 3);
        }
        HMM_UNROLL
        for (int u = 0; u < U; ++u) {
            a[u] = (PART && u == U - 1) ? Simd::loadn(ap + u * W, lastLanes) : Simd::load(ap + u * W);
        }
        for (std::int32_t j = 0; j < N; ++j) {
            const V q = Simd::set1(Q[i + N * j]);
            const double* hp = H + t0 + T * j;
            const double* bp = beta + t0 + T * j;
            HMM_UNROLL
            for (int u = 0; u < U; ++u) {
                const bool part = PART && u == U - 1;
                const V hv = part ? Simd::loadn(hp + u * W, lastLanes) : Simd::load(hp + u * W);
                const V bv = part ? Simd::loadn(bp + u * W, lastLanes) : Simd::load(bp + u * W);
                tot[u] = Simd::add(tot[u], Simd::mul(Simd::mul(Simd::mul(a[u], q), hv), bv));
            }
        }
    }
    HMM_UNROLL
    for (int u = 0; u < U; ++u) Simd::store(totals + u * W, tot[u]);
}

// The quotient x / total of every element, as true division.
struct TrueQuotient {
    V divisor;
    TrueQuotient() = default;
    explicit TrueQuotient(double total) : divisor(Simd::set1(total)) {}
    HMM_INLINE V operator()(V x) const { return Simd::div(x, divisor); }
    HMM_INLINE bool isRangeKnown() const { return false; }
    HMM_INLINE V rangeKnown(V x) const { return Simd::div(x, divisor); }
    HMM_INLINE V rangeKnownNonzero(V x) const { return Simd::div(x, divisor); }
};

// The count update of `rows` consecutive rows from t, by tiles of kTileRows rows:
// each block of counts is loaded once per tile, takes the tile's rows in ascending
// order (every element keeps its own order of additions) and is stored once. The
// tile holds alpha(r-1, ·) of its rows, zero-padded to whole vectors.
// makeQuotient.tileFactorsOk(r0, rows, tile, count) judges the factors of the tile's
// rows at once; makeQuotient(total, thatJudgement) gives the division by a row's total.
constexpr int kTileRows = 8;

template <int NF, class MakeQuotient>
HMM_INLINE void countUpdateTiled(const double* alpha, const double* beta, const double* H, const double* Q,
                                 std::int32_t T, std::int32_t anyN, std::int32_t t, int rows,
                                 const double* totals, double* counts, const MakeQuotient& makeQuotient) {
    typedef decltype(makeQuotient(0.0, true)) Quotient;
    const std::int32_t N = NF ? NF : anyN;
    const std::int32_t nb = blockCount(N);
    const std::int32_t padded = nb * W;
    const int tail = lanesOfBlock(N, nb - 1);
    alignas(64) double tile[kTileRows * kRowCapacity];
    for (int k0 = 0; k0 < rows; k0 += kTileRows) {
        const int nr = rows - k0 < kTileRows ? rows - k0 : kTileRows;
        const std::int32_t r0 = t + k0;
        Quotient quotient[kTileRows];
        for (int k = 0; k < nr; ++k) {
            double* a = tile + k * padded;
            for (std::int32_t i = 0; i < N; ++i) a[i] = alpha[(r0 + k - 1) + T * i];
            for (std::int32_t i = N; i < padded; ++i) a[i] = 0.0;
        }
        const bool tileOk = makeQuotient.tileFactorsOk(r0, nr, tile, nr * padded);
        for (int k = 0; k < nr; ++k) quotient[k] = makeQuotient(totals[k0 + k], tileOk);
        for (std::int32_t j = 0; j < N; ++j) {
            const double* hj = H + r0 + T * j;
            const double* bj = beta + r0 + T * j;
            for (std::int32_t b = 0; b < nb; ++b) {
                const std::int32_t o = N * j + b * W;
                const bool part = b == nb - 1 && tail != W;
                const V qv = part ? Simd::loadn(Q + o, tail) : Simd::load(Q + o);
                V c = part ? Simd::loadn(counts + o, tail) : Simd::load(counts + o);
                for (int k = 0; k < nr; ++k) {
                    const V x = Simd::mul(Simd::mul(Simd::mul(Simd::load(tile + k * padded + b * W), qv),
                                                    Simd::set1(hj[k])),
                                          Simd::set1(bj[k]));
                    c = Simd::add(quotient[k](x), c);
                }
                if (part) Simd::storen(counts + o, c, tail); else Simd::store(counts + o, c);
            }
        }
    }
}

// Models of at most 8 states: consecutive rows fill the lanes for the whole step
// (totals and quotients, one reciprocal per W rows), and each element of counts
// then takes its W quotients in lane order, which is row order. Counts stay in
// registers across the rows. makeQuotient(total, n, a, h, b) gives the division of
// the n live lanes by their totals (a, h, b: the rows' factors).
template <int NF, bool FULL, class MakeQuotient>
HMM_INLINE void countRowLanesBlock(const double* alpha, const double* beta, const double* H, const double* Q,
                                   std::int32_t T, std::int32_t t, int n, double* c,
                                   const MakeQuotient& makeQuotient) {
    V a[NF], h[NF], b[NF];
    HMM_UNROLL
    for (int i = 0; i < NF; ++i) {
        a[i] = FULL ? Simd::load(alpha + (t - 1) + T * i) : Simd::loadn(alpha + (t - 1) + T * i, n);
        h[i] = FULL ? Simd::load(H + t + T * i) : Simd::loadn(H + t + T * i, n);
        b[i] = FULL ? Simd::load(beta + t + T * i) : Simd::loadn(beta + t + T * i, n);
    }
    V total = Simd::zero();
    HMM_UNROLL
    for (int i = 0; i < NF; ++i) {
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) {
            total = Simd::add(total, Simd::mul(Simd::mul(Simd::mul(a[i], Simd::set1(Q[i + NF * j])), h[j]), b[j]));
        }
    }
    const auto quotient = makeQuotient(total, FULL ? W : n, a, h, b);
    HMM_UNROLL
    for (int j = 0; j < NF; ++j) {
        HMM_UNROLL
        for (int i = 0; i < NF; ++i) {
            const V q = quotient(Simd::mul(Simd::mul(Simd::mul(a[i], Simd::set1(Q[i + NF * j])), h[j]), b[j]));
            double& cell = c[i + NF * j];
            if (FULL) {
                HMM_UNROLL
                for (int l = 0; l < W; ++l) cell = q[l] + cell;
            } else {
                for (int l = 0; l < n; ++l) cell = q[l] + cell;
            }
        }
    }
}

// The same block for models of at most W states when the variant has a W-by-W
// transpose (AVX2, SSE2): the counts are kept as NF vectors c[j], lanes over the
// source states i of column j, and each row's quotients, turned from rows in the
// lanes into cells in the lanes by the transpose, are added as vectors, row after
// row: every cell still takes its quotients one at a time in row order, as
// cell = q + cell, without a lane extraction and a scalar addition per quotient.
// U consecutive blocks of W rows at once (the last one n rows when not FULL): each
// row total is a chain of NF*NF additions, and U blocks keep U such chains in
// flight side by side; the blocks' quotients then go into the counts block after
// block, so every cell still takes its rows in order.
// extra(r, lanes, a) is given each block's alpha rows (a[i]: alpha(r-1 .., i), lanes
// live) after the totals, for work on the same rows that the pass runs beside its
// own (the posteriors of rows r-1 ..).
struct NoRowExtra {
    template <class A>
    HMM_INLINE void operator()(std::int32_t, int, const A&) const {}
};
template <class Extra>
struct IsNoRowExtra {
    static constexpr bool value = false;
};
template <>
struct IsNoRowExtra<NoRowExtra> {
    static constexpr bool value = true;
};

template <int NF, int U, bool FULL, class MakeQuotient, class Extra>
HMM_INLINE void countCellLanesBlock(const double* alpha, const double* beta, const double* H, const double* Q,
                                    std::int32_t T, std::int32_t t, int n, V (&c)[NF],
                                    const MakeQuotient& makeQuotient, const Extra& extra) {
    V a[U][NF], h[U][NF], b[U][NF];
    HMM_UNROLL
    for (int u = 0; u < U; ++u) {
        const std::int32_t r = t + u * W;
        const bool part = !FULL && u == U - 1;
        HMM_UNROLL
        for (int i = 0; i < NF; ++i) {
            a[u][i] = part ? Simd::loadn(alpha + (r - 1) + T * i, n) : Simd::load(alpha + (r - 1) + T * i);
            h[u][i] = part ? Simd::loadn(H + r + T * i, n) : Simd::load(H + r + T * i);
            b[u][i] = part ? Simd::loadn(beta + r + T * i, n) : Simd::load(beta + r + T * i);
        }
    }
    // The products are kept for the quotients rather than computed again:
    // multiplications and the division's fused multiply-adds are most of this
    // pass's work, and a spill to the stack costs only a store and a load.
    V total[U], x[U][NF][NF];
    HMM_UNROLL
    for (int u = 0; u < U; ++u) total[u] = Simd::zero();
    HMM_UNROLL
    for (int i = 0; i < NF; ++i) {
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) {
            const V q = Simd::set1(Q[i + NF * j]);
            HMM_UNROLL
            for (int u = 0; u < U; ++u) {
                x[u][i][j] = Simd::mul(Simd::mul(Simd::mul(a[u][i], q), h[u][j]), b[u][j]);
                total[u] = Simd::add(total[u], x[u][i][j]);
            }
        }
    }
    HMM_UNROLL
    for (int u = 0; u < U; ++u) extra(t + u * W, !FULL && u == U - 1 ? n : W, a[u]);
    HMM_UNROLL
    for (int u = 0; u < U; ++u) {
        const bool part = !FULL && u == U - 1;
        // The block's division, one type per mode (apply), so that its quotients
        // carry no test of the mode each. Always inlined: a closure left out of line
        // by a large caller keeps a name that the check for fused multiply-adds
        // cannot tell as the exact division's.
        const auto update = [&](const auto& quotient) __attribute__((always_inline)) {
            HMM_UNROLL
            for (int j = 0; j < NF; ++j) {
                V q[W];
                HMM_UNROLL
                for (int i = 0; i < W; ++i) {
                    q[i] = i < NF ? quotient(x[u][i < NF ? i : 0][j]) : Simd::zero();
                }
                Simd::transpose(q);  // q[l]: row l's quotients, lanes over i
                if (part) {
                    for (int l = 0; l < n; ++l) c[j] = Simd::add(q[l], c[j]);
                } else {
                    HMM_UNROLL
                    for (int l = 0; l < W; ++l) c[j] = Simd::add(q[l], c[j]);
                }
            }
        };
        makeQuotient(total[u], part ? n : W, a[u], h[u], b[u]).apply(update);
    }
}

// How far ahead (rows) the small models' count pass requests its lines.
// The hardware prefetchers alone left the pass at up to 1.7 times its time when
// other cores loaded memory (N = 4, T = 10^6: 11.4 to 17.5 ms against 7.6 to 10.8).
constexpr std::int32_t kCountAhead = 64;

// Whole blocks of W rows have their lane count fixed at compile time, so the
// lanes' additions into the counts carry no per-lane test.
// extra: see countCellLanesBlock (models of up to W states only).
template <int NF, class MakeQuotient, class Extra = NoRowExtra>
HMM_INLINE void countPassRowLanes(const double* alpha, const double* beta, const double* H, const double* Q,
                                  std::int32_t T, std::int32_t tBegin, std::int32_t tEnd, double* counts,
                                  const MakeQuotient& makeQuotient, const Extra& extra = Extra()) {
    std::int32_t t = tBegin;
    if constexpr (NF <= W && W <= 4) {
        V c[NF];
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) c[j] = Simd::loadn(counts + NF * j, NF);
        for (; tEnd - t >= 2 * W; t += 2 * W) {
            // A long pass streams its rows from memory, 3 * NF columns at once.
            if (tEnd - t > kCountAhead) {
                prefetchRow(alpha + (t - 1 + kCountAhead), T, NF);
                prefetchRow(H + (t + kCountAhead), T, NF);
                prefetchRow(beta + (t + kCountAhead), T, NF);
            }
            countCellLanesBlock<NF, 2, true>(alpha, beta, H, Q, T, t, W, c, makeQuotient, extra);
        }
        if (tEnd - t > W) {
            countCellLanesBlock<NF, 2, false>(alpha, beta, H, Q, T, t, static_cast<int>(tEnd - t - W), c, makeQuotient,
                                             extra);
        } else if (tEnd - t == W) {
            countCellLanesBlock<NF, 1, true>(alpha, beta, H, Q, T, t, W, c, makeQuotient, extra);
        } else if (t < tEnd) {
            countCellLanesBlock<NF, 1, false>(alpha, beta, H, Q, T, t, static_cast<int>(tEnd - t), c, makeQuotient,
                                              extra);
        }
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) Simd::storen(counts + NF * j, c[j], NF);
    } else {
        static_assert(IsNoRowExtra<Extra>::value, "the row-lane blocks take no extra work");
        double c[NF * NF];
        HMM_UNROLL
        for (int k = 0; k < NF * NF; ++k) c[k] = counts[k];
        for (; tEnd - t >= W; t += W) countRowLanesBlock<NF, true>(alpha, beta, H, Q, T, t, W, c, makeQuotient);
        if (t < tEnd) {
            countRowLanesBlock<NF, false>(alpha, beta, H, Q, T, t, static_cast<int>(tEnd - t), c, makeQuotient);
        }
        HMM_UNROLL
        for (int k = 0; k < NF * NF; ++k) counts[k] = c[k];
    }
}

struct TrueLaneQuotient {
    V d;
    HMM_INLINE V operator()(V x) const { return Simd::div(x, d); }
    template <class F>
    HMM_INLINE void apply(const F& f) const { f(*this); }
};
struct MakeTrueLaneQuotient {
    template <class A>
    HMM_INLINE TrueLaneQuotient operator()(V total, int, const A&, const A&, const A&) const {
        return TrueLaneQuotient{total};
    }
};

// Models of 9 states and more whose products for W rows fit kKeptProducts doubles:
// each product ((alpha(t-1, i) * Q(i, j)) * H(t, j)) * beta(t, j) is computed once,
// for the row totals, and kept for the update instead of computed again. The totals
// put the tile's W rows in the lanes (each lane its own row's chain, i outer and j
// inner); the update wants lanes over i, so each W-by-W block of kept products
// (W source states, W rows) is transposed on the way, which moves bits only.
// kept holds the products of column j, source states b*W .. b*W + W-1 in the block
// of W*W doubles at (j * (padded + 1) + b * W) * W, stored by Simd::storeForTranspose
// (lanes = rows, the transpose's moves of vector halves done by the stores) and read
// back by Simd::loadTransposed; its padding states (i >= N) are zero and only ever
// read into lanes that are never stored. The one spare vector per column staggers
// the columns across the first-level cache's sets: without it, the loop over j
// stores at a stride of padded * W doubles (2 KiB at N = 32), all into two sets, and
// evicts its own lines.
// At N = 32 and W = 8 the products (66 KiB) outgrow the first-level cache and go
// through the second; they still cost less than computing them again.
constexpr std::int32_t kKeptProducts = 8 * 32 * 33;  // 66 KiB: W = 8 rows of a 32-state model

HMM_INLINE bool productsKept(std::int32_t N) {
    return N > 8 && static_cast<std::int64_t>(W) * N * (blockCount(N) * W + 1) <= kKeptProducts;
}

// The tile of n <= W rows from t0 (PART: n < W); `after` rows of the trajectory
// follow it. The lines of the tile after next are requested during the loop over i
// (from memory); those of the next tile again in the second half of the update,
// shortly before use, as the kept products streaming through the first-level cache
// would have evicted them by then. A prefetch changes no value, and only rows of
// the trajectory are named.
HMM_INLINE void prefetchTileColumn(const double* alpha, const double* beta, const double* H, std::int32_t T,
                                   std::int32_t r, std::int32_t c) {
    const std::int32_t o = r + T * c;
    __builtin_prefetch(alpha + (o - 1), 0, 3);
    __builtin_prefetch(alpha + (o + W - 2), 0, 3);
    __builtin_prefetch(H + o, 0, 3);
    __builtin_prefetch(H + (o + W - 1), 0, 3);
    __builtin_prefetch(beta + o, 0, 3);
    __builtin_prefetch(beta + (o + W - 1), 0, 3);
}

// The update of a tile from its kept products: counts(i, j) takes the quotients of
// rows t0 .. t0+n-1 in order. KNOWN: every row's quotient is range-known (the same
// sequence as its operator(), without the test of the mode at every vector);
// KNOWN == 2: besides, no product is zero, so the quotient needs no zero lanes.
template <bool PART, int KNOWN, class Quotient>
HMM_INLINE void countUpdateKept(const double* alpha, const double* beta, const double* H, std::int32_t T,
                                std::int32_t N, std::int32_t t0, int n, double* counts,
                                const Quotient* quotient, const double* kept, std::int32_t after) {
    const std::int32_t nb = blockCount(N);
    const std::int32_t padded = nb * W;
    const int tail = lanesOfBlock(N, nb - 1);
    const std::int32_t half = N / 2;
    for (std::int32_t j = 0; j < N; ++j) {
        if (j >= half && after >= W) {
            for (std::int32_t c = 2 * (j - half); c < N && c < 2 * (j - half + 1); ++c) {
                prefetchTileColumn(alpha, beta, H, T, t0 + W, c);
            }
        }
        const double* xj = kept + j * (padded + 1) * W;
        for (std::int32_t b = 0; b < nb; ++b) {
            const std::int32_t o = N * j + b * W;
            const bool part = b == nb - 1 && tail != W;
            V v[W];
            Simd::loadTransposed(xj + b * W * W, v);  // v[k]: row t0 + k, states b*W .. b*W + W-1
            V c = part ? Simd::loadn(counts + o, tail) : Simd::load(counts + o);
            HMM_UNROLL
            for (int k = 0; k < W; ++k) {
                if (!PART || k < n) {
                    const V q = KNOWN == 2 ? quotient[k].rangeKnownNonzero(v[k])
                                : KNOWN == 1 ? quotient[k].rangeKnown(v[k]) : quotient[k](v[k]);
                    c = Simd::add(q, c);
                }
            }
            if (part) Simd::storen(counts + o, c, tail); else Simd::store(counts + o, c);
        }
    }
}

template <bool PART, class MakeQuotient>
HMM_INLINE void countTileKept(const double* alpha, const double* beta, const double* H, const double* QT,
                              std::int32_t T, std::int32_t N, std::int32_t t0, int n, double* counts,
                              const MakeQuotient& makeQuotient, double* kept, std::int32_t after) {
    typedef decltype(makeQuotient(0.0, true)) Quotient;
    const std::int32_t padded = blockCount(N) * W;
    // The tile's rows of H and beta, read once from their N columns into contiguous
    // vectors: the loop over i reads them N times, from here rather than from 2N
    // lines scattered through the matrices.
    // 2 * N * W doubles: W * N * N <= kKeptProducts with N > 8 keeps W * N below kKeptProducts / 8.
    alignas(64) double hb[2 * kKeptProducts / 8];
    // Every factor of a whole tile, for the judgement of its range (columnFactorLevel).
    typename MakeQuotient::TileTest test = makeQuotient.tileTest();
    for (std::int32_t j = 0; j < N; ++j) {
        const double* hp = H + t0 + T * j;
        const double* bp = beta + t0 + T * j;
        const V hv = PART ? Simd::loadn(hp, n) : Simd::load(hp);
        const V bv = PART ? Simd::loadn(bp, n) : Simd::load(bp);
        if (!PART) {
            test.take(hv);
            test.take(bv);
        }
        Simd::store(hb + 2 * j * W, hv);
        Simd::store(hb + (2 * j + 1) * W, bv);
    }
    V tot = Simd::zero();
    for (std::int32_t i = 0; i < N; ++i) {
        const double* ap = alpha + (t0 - 1) + T * i;
        if (after >= 2 * W) prefetchTileColumn(alpha, beta, H, T, t0 + 2 * W, i);
        const V a = PART ? Simd::loadn(ap, n) : Simd::load(ap);
        if (!PART) test.take(a);
        double* xp = kept + (i / W) * W * W;
        const int l = static_cast<int>(i % W);
        for (std::int32_t j = 0; j < N; ++j) {
            const V q = Simd::set1(QT[i * N + j]);
            const V hv = Simd::load(hb + 2 * j * W);
            const V bv = Simd::load(hb + (2 * j + 1) * W);
            const V x = Simd::mul(Simd::mul(Simd::mul(a, q), hv), bv);
            tot = Simd::add(tot, x);
            Simd::storeForTranspose(xp + j * (padded + 1) * W, l, x);
        }
    }
    alignas(64) double totals[W];
    Simd::store(totals, tot);
    // 0: the factors are not judged in range; 1: they are (zeros allowed); 2: in
    // range and none of them zero (whole tiles only).
    const int factors = makeQuotient.columnFactorLevel(t0, n, !PART, test);
    Quotient quotient[W];  // lanes past the last row have total 0: never used
    HMM_UNROLL
    for (int k = 0; k < W; ++k) quotient[k] = makeQuotient(totals[k], factors > 0);
    bool known = true;  // every live row takes the range-known quotient
    for (int k = 0; k < n; ++k) known = known && quotient[k].isRangeKnown();
    if (known && factors == 2) {
        countUpdateKept<PART, 2>(alpha, beta, H, T, N, t0, n, counts, quotient, kept, after);
    } else if (known) {
        countUpdateKept<PART, 1>(alpha, beta, H, T, N, t0, n, counts, quotient, kept, after);
    } else {
        countUpdateKept<PART, 0>(alpha, beta, H, T, N, t0, n, counts, quotient, kept, after);
    }
}

// Rows [tBegin, tEnd) with the products kept (productsKept(N)).
template <class MakeQuotient>
HMM_INLINE void countPassKept(const double* alpha, const double* beta, const double* H, const double* Q,
                              std::int32_t T, std::int32_t N, std::int32_t tBegin, std::int32_t tEnd,
                              double* counts, const MakeQuotient& makeQuotient) {
    alignas(64) double kept[kKeptProducts];
    // Q's rows contiguous (QT[i*N + j] = Q(i, j)), so that the totals' loop over j
    // reads row i of Q from N / W lines instead of one line per element, lines that
    // the kept products streaming through the first-level cache keep evicting
    // (N = 32, T = 2*10^5: about 1 to 2% of the whole call). N*N < kKeptProducts / W
    // whenever productsKept(N).
    alignas(64) double QT[kKeptProducts / W];
    transposeInto(Q, N, QT);
    const std::int32_t padded = blockCount(N) * W;
    for (std::int32_t j = 0; j < N; ++j) {
        for (std::int32_t i = N; i < padded; ++i) {
            Simd::storeForTranspose(kept + (j * (padded + 1) + (i / W) * W) * W, static_cast<int>(i % W),
                                    Simd::zero());
        }
    }
    std::int32_t t = tBegin;
    for (; tEnd - t >= W; t += W) {
        countTileKept<false>(alpha, beta, H, QT, T, N, t, W, counts, makeQuotient, kept, tEnd - (t + W));
    }
    if (t < tEnd) {
        countTileKept<true>(alpha, beta, H, QT, T, N, t, static_cast<int>(tEnd - t), counts, makeQuotient, kept, 0);
    }
}

// Rows [tBegin, tEnd) of one trajectory. a is a local buffer of kRowCapacity doubles.
template <class UpdateRows>
HMM_INLINE void countPass(const double* alpha, const double* beta, const double* H, const double* Q,
                      std::int32_t T, std::int32_t N, std::int32_t tBegin, std::int32_t tEnd,
                      double* counts, const UpdateRows& updateRows) {
    if (productsKept(N)) {
        updateRows.keptPass(alpha, beta, H, Q, T, N, tBegin, tEnd, counts);
        return;
    }
    alignas(64) double totals[4 * W];
    std::int32_t t = tBegin;
    for (; tEnd - t >= 4 * W; t += 4 * W) {
        const std::int32_t next = tEnd - (t + 4 * W);
        countTotals<4, false>(alpha, beta, H, Q, T, N, t, W, totals, next < 4 * W ? next : 4 * W);
        updateRows(alpha, beta, H, Q, T, N, t, 4 * W, totals, counts);
    }
    for (; tEnd - t >= W; t += W) {
        countTotals<1, false>(alpha, beta, H, Q, T, N, t, W, totals);
        updateRows(alpha, beta, H, Q, T, N, t, W, totals, counts);
    }
    if (t < tEnd) {
        const int n = static_cast<int>(tEnd - t);
        countTotals<1, true>(alpha, beta, H, Q, T, N, t, n, totals);
        updateRows(alpha, beta, H, Q, T, N, t, n, totals, counts);
    }
}

// The update of `rows` consecutive rows from t, with true division.
struct TrueDivisionUpdate {
    struct Make {
        bool tileFactorsOk(std::int32_t, int, const double*, std::int32_t) const { return true; }
        struct TileTest {
            HMM_INLINE void take(V) {}
        };
        TileTest tileTest() const { return TileTest(); }
        int columnFactorLevel(std::int32_t, int, bool, const TileTest&) const { return 0; }
        TrueQuotient operator()(double total, bool) const { return TrueQuotient(total); }
    };
    template <int NF>
    void run(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
             std::int32_t N, std::int32_t t, int rows, const double* totals, double* counts) const {
        countUpdateTiled<NF>(alpha, beta, H, Q, T, N, t, rows, totals, counts, Make{});
    }
    void operator()(const double* alpha, const double* beta, const double* H, const double* Q,
                    std::int32_t T, std::int32_t N, std::int32_t t, int rows, const double* totals,
                    double* counts) const {
        run<0>(alpha, beta, H, Q, T, N, t, rows, totals, counts);
    }
    template <int NF>
    void smallPass(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
                   std::int32_t tBegin, std::int32_t tEnd, double* counts) const {
        countPassRowLanes<NF>(alpha, beta, H, Q, T, tBegin, tEnd, counts, MakeTrueLaneQuotient{});
    }
    // The count rows [tBegin, tEnd) and the posteriors of rows [tBegin - 1, tEnd - 1).
    template <int NF>
    void smallPassWithPosteriors(const double* alpha, const double* beta, const double* H, const double* Q,
                                 std::int32_t T, std::int32_t tBegin, std::int32_t tEnd, double* counts,
                                 double* gamma) const;
    void keptPass(const double* alpha, const double* beta, const double* H, const double* Q, std::int32_t T,
                  std::int32_t N, std::int32_t tBegin, std::int32_t tEnd, double* counts) const {
        countPassKept(alpha, beta, H, Q, T, N, tBegin, tEnd, counts, Make{});
    }
};

// ---------------------------------------------------------------------------
// Posteriors: gamma = alpha .* beta, each row divided by its own sum; lanes over rows.

// Rows from t0 + kPosteriorAhead are prefetched by the block of rows t0 (one line
// per column of alpha, beta and gamma) when ahead is set.
constexpr std::int32_t kPosteriorAhead = 4 * W;

// gamma = alpha .* beta for the n rows from t0; returns their row sums (lanes over rows).
template <bool PART>
HMM_INLINE V productsWithRowSums(const double* alpha, const double* beta, std::int32_t T, std::int32_t N,
                                 std::int32_t t0, int n, double* gamma, bool ahead) {
    V sum = Simd::zero();
    for (std::int32_t j = 0; j < N; ++j) {
        const std::int32_t o = t0 + T * j;
        if (ahead) {
            __builtin_prefetch(alpha + o + kPosteriorAhead, 0, 3);
            __builtin_prefetch(beta + o + kPosteriorAhead, 0, 3);
            __builtin_prefetch(gamma + o + kPosteriorAhead, 1, 3);
        }
        const V g = PART ? Simd::mul(Simd::loadn(alpha + o, n), Simd::loadn(beta + o, n))
                         : Simd::mul(Simd::load(alpha + o), Simd::load(beta + o));
        if (PART) Simd::storen(gamma + o, g, n); else Simd::store(gamma + o, g);
        sum = Simd::add(sum, g);
    }
    return sum;
}

template <bool PART>
HMM_INLINE void posteriorBlock(const double* alpha, const double* beta, std::int32_t T, std::int32_t N,
                           std::int32_t t0, int n, double* gamma, bool ahead = false) {
    const V sum = productsWithRowSums<PART>(alpha, beta, T, N, t0, n, gamma, ahead);
    for (std::int32_t j = 0; j < N; ++j) {
        const std::int32_t o = t0 + T * j;
        if (PART) Simd::storen(gamma + o, Simd::div(Simd::loadn(gamma + o, n), sum), n);
        else Simd::store(gamma + o, Simd::div(Simd::load(gamma + o), sum));
    }
}

// Rows [tBegin, tEnd).
inline void posteriorPass(const double* alpha, const double* beta, std::int32_t T, std::int32_t N,
                          double* gamma, std::int32_t tBegin, std::int32_t tEnd) {
    std::int32_t t = tBegin;
    for (; tEnd - t >= W; t += W) posteriorBlock<false>(alpha, beta, T, N, t, W, gamma, tEnd - t > kPosteriorAhead);
    if (t < tEnd) posteriorBlock<true>(alpha, beta, T, N, t, static_cast<int>(tEnd - t), gamma);
}

template <int NF>
void TrueDivisionUpdate::smallPassWithPosteriors(const double* alpha, const double* beta, const double* H,
                                                 const double* Q, std::int32_t T, std::int32_t tBegin,
                                                 std::int32_t tEnd, double* counts, double* gamma) const {
    smallPass<NF>(alpha, beta, H, Q, T, tBegin, tEnd, counts);
    if (tBegin < tEnd) posteriorPass(alpha, beta, T, NF, gamma, tBegin - 1, tEnd - 1);
}

struct TrueDivisionPosteriors {
    void operator()(const double* alpha, const double* beta, std::int32_t T, std::int32_t N, double* gamma,
                    std::int32_t tBegin, std::int32_t tEnd) const {
        posteriorPass(alpha, beta, T, N, gamma, tBegin, tEnd);
    }
};

// ---------------------------------------------------------------------------
// Multi-trajectory forward-backward. Per trajectory the forward and the backward
// recursions advance together, one row each per step: the two chains are
// independent, so each fills the other's latency.

// Models of at most W states: a row is one vector and stays in a register from
// one step to the next; Q's rows (forward) and columns (backward) are loaded once
// per call. Lanes at and beyond N carry junk that is never summed nor stored.
template <int NF>
HMM_INLINE double laneSum(V v) {
    double sum = 0.0;
    HMM_UNROLL
    for (int l = 0; l < NF; ++l) sum = sum + v[l];
    return sum;
}

// The lane sum of a row accumulated from +0.0 by the recursions below. Such a lane
// is never -0.0 (in the default rounding, x + y is -0.0 only when both are, and
// +0.0 + -0.0 is +0.0) nor a signalling NaN (no arithmetic result is), so the
// sum's own first addition, +0.0 + lane 0, would return lane 0 unchanged: it is
// left out, one addition fewer on the row-to-row chain.
template <int NF>
HMM_INLINE double accumulatedLaneSum(V v) {
    double sum = v[0];
    HMM_UNROLL
    for (int l = 1; l < NF; ++l) sum = sum + v[l];
    return sum;
}

template <int NF>
struct SmallModel {
    V toRow[NF];    // Q(i, ·) for each source state i
    V fromCol[NF];  // Q(·, j) for each target state j

    explicit SmallModel(const double* Q) {
        HMM_UNROLL
        for (int i = 0; i < NF; ++i) toRow[i] = gatherStrided(Q + i, NF, NF);
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) fromCol[j] = Simd::loadn(Q + NF * j, NF);
    }

    // alpha(t, ·) from the normalised previous row; returns the scale.
    HMM_INLINE V forward(V previous, V h, double& scale) const {
        V acc = Simd::zero();
        HMM_UNROLL
        for (int i = 0; i < NF; ++i) {
            acc = Simd::add(acc, Simd::mul(Simd::mul(Simd::set1(previous[i]), toRow[i]), h));
        }
        scale = accumulatedLaneSum<NF>(acc);
        return Simd::div(acc, Simd::set1(scale));
    }

    // beta(t, ·) from the normalised next row and H(t + 1, ·); sum: its row sum.
    HMM_INLINE V backward(V next, V hNext, double& sum) const {
        const V c = Simd::mul(next, hNext);
        V acc = Simd::zero();
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) acc = Simd::add(acc, Simd::mul(Simd::set1(c[j]), fromCol[j]));
        sum = accumulatedLaneSum<NF>(acc);
        return Simd::div(acc, Simd::set1(sum));
    }
};

// The first row of a trajectory from s: alpha(s, ·) = H(s, ·) / its sum; returns
// the normalised row, the sum in first.
template <int NF>
HMM_INLINE V smallFirstRow(const double* H, std::int32_t T, std::int32_t s, double* alpha, double& first) {
    const V h0 = gatherStrided(H + s, T, NF);
    first = laneSum<NF>(h0);
    const V a = Simd::div(h0, Simd::set1(first));
    scatterStrided(alpha + s, T, NF, a);
    return a;
}

// Step m of the trajectory [s, e): forward row s+m from a, backward row e-1-m from b
// (both replaced by the new rows, which also go into the matrices); the row's scale
// and the backward row sum into scale and sum.
template <int NF>
HMM_INLINE void smallStep(const SmallModel<NF>& model, const double* H, std::int32_t T, std::int32_t s,
                          std::int32_t e, std::int32_t m, V& a, V& b, double& scale, double& sum, double* alpha,
                          double* beta) {
    const std::int32_t tf = s + m, tb = e - 1 - m;
    a = model.forward(a, gatherStrided(H + tf, T, NF), scale);
    b = model.backward(b, gatherStrided(H + (tb + 1), T, NF), sum);
    scatterStrided(alpha + tf, T, NF, a);
    scatterStrided(beta + tb, T, NF, b);
}

// Rows of one trajectory whose scales wait for their logarithms together: log is a
// call, which clobbers every vector register, so a call after every row would send
// each row of the recursions through memory (a store and its reload on the
// row-to-row chain); a call only after every kLogBatch rows keeps the rows between
// in registers, and the calls still overlap the next rows' chain.
constexpr int kLogBatch = 4;

// How many rows of each trajectory of a pair (below) may wait for their logarithms:
// two local buffers of this many doubles.
constexpr std::int32_t kPairRows = 2048;

// L's terms of a pair (below) while its recursions run: rows from .. to-1 of both
// trajectories, within the rows they have in common. The first trajectory's logs go
// into L at once; the second's wait in place of their scales, since L takes them only
// after all of the first's.
HMM_INLINE void pairLogs(double* L, const double* scales0, double* scales1, std::int32_t from, std::int32_t to) {
    for (std::int32_t r = from; r < to; ++r) {
        *L = *L + ::log(scales0[r]);
        scales1[r] = ::log(scales1[r]);
    }
}

// The rest of L's terms once both recursions have ended: rows logged .. n0-1 of the
// first trajectory, then all n1 rows of the second (rows below logged already logs).
HMM_INLINE void pairLogsFinish(double* L, const double* scales0, const double* scales1, std::int32_t logged,
                               std::int32_t n0, std::int32_t n1) {
    for (std::int32_t r = logged; r < n0; ++r) *L = *L + ::log(scales0[r]);
    for (std::int32_t r = 0; r < logged; ++r) *L = *L + scales1[r];
    for (std::int32_t r = logged; r < n1; ++r) *L = *L + ::log(scales1[r]);
}

// Log-likelihood only: two consecutive trajectories, [s0, s1) and [s1, e1), each of
// at least one and at most kPairRows rows, run their forward recursions side by
// side. The two chains do not depend on each other, so each fills the other's
// latency; every row's arithmetic is the same as one trajectory at a time. The one
// order that crosses trajectories is L's running sum: the scales wait in scales0
// and scales1, and their logarithms go into L afterwards, the first trajectory's
// rows in order, then the second's.
template <int NF>
HMM_INLINE void smallForwardPair(const SmallModel<NF>& model, const double* H, std::int32_t T, std::int32_t s0,
                                 std::int32_t s1, std::int32_t e1, double* L, double* alpha, double* scales0,
                                 double* scales1) {
    const std::int32_t n0 = s1 - s0, n1 = e1 - s1;
    const std::int32_t common = n0 < n1 ? n0 : n1;
    V a0 = smallFirstRow<NF>(H, T, s0, alpha, scales0[0]);
    V a1 = smallFirstRow<NF>(H, T, s1, alpha, scales1[0]);
    pairLogs(L, scales0, scales1, 0, 1);
    std::int32_t m = 1;
    for (; common - m >= kLogBatch; m += kLogBatch) {
        HMM_UNROLL
        for (int u = 0; u < kLogBatch; ++u) {
            a0 = model.forward(a0, gatherStrided(H + (s0 + m + u), T, NF), scales0[m + u]);
            a1 = model.forward(a1, gatherStrided(H + (s1 + m + u), T, NF), scales1[m + u]);
            scatterStrided(alpha + (s0 + m + u), T, NF, a0);
            scatterStrided(alpha + (s1 + m + u), T, NF, a1);
        }
        pairLogs(L, scales0, scales1, m, m + kLogBatch);
    }
    const std::int32_t logged = m;
    for (; m < common; ++m) {
        a0 = model.forward(a0, gatherStrided(H + (s0 + m), T, NF), scales0[m]);
        a1 = model.forward(a1, gatherStrided(H + (s1 + m), T, NF), scales1[m]);
        scatterStrided(alpha + (s0 + m), T, NF, a0);
        scatterStrided(alpha + (s1 + m), T, NF, a1);
    }
    for (std::int32_t r = m; r < n0; ++r) {
        a0 = model.forward(a0, gatherStrided(H + (s0 + r), T, NF), scales0[r]);
        scatterStrided(alpha + (s0 + r), T, NF, a0);
    }
    for (std::int32_t r = m; r < n1; ++r) {
        a1 = model.forward(a1, gatherStrided(H + (s1 + r), T, NF), scales1[r]);
        scatterStrided(alpha + (s1 + r), T, NF, a1);
    }
    pairLogsFinish(L, scales0, scales1, logged, n0, n1);
}

// Log-likelihood only, four consecutive trajectories [b[0], b[1]), .., [b[3], b[4]),
// each of at least one and at most kPairRows rows, side by side as in
// smallForwardPair: four chains fill a core that two leave mostly idle. L takes the
// first trajectory's logs as the recursions run and the others' (kept in place of
// their scales) afterwards, trajectory after trajectory, each in row order.
template <int NF>
HMM_INLINE void smallForwardQuad(const SmallModel<NF>& model, const double* H, std::int32_t T, const std::int32_t* b,
                                 double* L, double* alpha, double* const* scales) {
    std::int32_t n[4];
    std::int32_t common = kPairRows;
    V a[4];
    HMM_UNROLL
    for (int g = 0; g < 4; ++g) {
        n[g] = b[g + 1] - b[g];
        if (n[g] < common) common = n[g];
        a[g] = smallFirstRow<NF>(H, T, b[g], alpha, scales[g][0]);
    }
    const auto logRows = [&](std::int32_t from, std::int32_t to) __attribute__((always_inline)) {
        for (std::int32_t r = from; r < to; ++r) {
            *L = *L + ::log(scales[0][r]);
            for (int g = 1; g < 4; ++g) scales[g][r] = ::log(scales[g][r]);
        }
    };
    logRows(0, 1);
    std::int32_t m = 1;
    for (; common - m >= kLogBatch; m += kLogBatch) {
        HMM_UNROLL
        for (int u = 0; u < kLogBatch; ++u) {
            HMM_UNROLL
            for (int g = 0; g < 4; ++g) a[g] = model.forward(a[g], gatherStrided(H + (b[g] + m + u), T, NF), scales[g][m + u]);
            HMM_UNROLL
            for (int g = 0; g < 4; ++g) scatterStrided(alpha + (b[g] + m + u), T, NF, a[g]);
        }
        logRows(m, m + kLogBatch);
    }
    const std::int32_t logged = m;
    for (int g = 0; g < 4; ++g) {
        V x = a[g];
        for (std::int32_t r = m; r < n[g]; ++r) {
            x = model.forward(x, gatherStrided(H + (b[g] + r), T, NF), scales[g][r]);
            scatterStrided(alpha + (b[g] + r), T, NF, x);
        }
    }
    for (std::int32_t r = logged; r < n[0]; ++r) *L = *L + ::log(scales[0][r]);
    for (int g = 1; g < 4; ++g) {
        for (std::int32_t r = 0; r < logged; ++r) *L = *L + scales[g][r];
        for (std::int32_t r = logged; r < n[g]; ++r) *L = *L + ::log(scales[g][r]);
    }
}

// Counts wanted: both recursions of two consecutive trajectories, [s0, s1) and
// [s1, e1), each of at least one and at most kPairRows rows, side by side: four
// independent chains, where one trajectory's two chains leave most of the core
// idle, waiting on the lane broadcasts, sums and divisions of each row. The scales
// wait in scales0 and scales1 for L, as above; the count passes and posteriors
// follow for the two trajectories in turn, so every count takes its rows in order.
// (With 512-bit vectors a pair measured about 5% slower at N = 4 than one
// trajectory at a time, so the AVX-512 kernels, which now take only models of 5 to
// 8 states here, run one trajectory at a time; models of up to four states go to
// the AVX2 kernels.)
template <int NF>
HMM_INLINE void smallForwardBackwardPair(const SmallModel<NF>& model, const double* H, std::int32_t T,
                                         std::int32_t s0, std::int32_t s1, std::int32_t e1, double* L,
                                         double* alpha, double* beta, double* scales0, double* scales1) {
    const std::int32_t n0 = s1 - s0, n1 = e1 - s1;
    const std::int32_t common = n0 < n1 ? n0 : n1;
    V a0 = smallFirstRow<NF>(H, T, s0, alpha, scales0[0]);
    V a1 = smallFirstRow<NF>(H, T, s1, alpha, scales1[0]);
    V b0 = Simd::set1(1.0 / static_cast<double>(NF));
    V b1 = b0;
    scatterStrided(beta + (s1 - 1), T, NF, b0);
    scatterStrided(beta + (e1 - 1), T, NF, b1);
    // Step r of both trajectories' recursions.
    const auto step = [&](std::int32_t r) __attribute__((always_inline)) {
        double sum0, sum1;
        const std::int32_t tb0 = s1 - 1 - r, tb1 = e1 - 1 - r;
        a0 = model.forward(a0, gatherStrided(H + (s0 + r), T, NF), scales0[r]);
        a1 = model.forward(a1, gatherStrided(H + (s1 + r), T, NF), scales1[r]);
        b0 = model.backward(b0, gatherStrided(H + (tb0 + 1), T, NF), sum0);
        b1 = model.backward(b1, gatherStrided(H + (tb1 + 1), T, NF), sum1);
        scatterStrided(alpha + (s0 + r), T, NF, a0);
        scatterStrided(alpha + (s1 + r), T, NF, a1);
        scatterStrided(beta + tb0, T, NF, b0);
        scatterStrided(beta + tb1, T, NF, b1);
    };
    pairLogs(L, scales0, scales1, 0, 1);
    std::int32_t m = 1;
    for (; common - m >= kLogBatch; m += kLogBatch) {
        HMM_UNROLL
        for (int u = 0; u < kLogBatch; ++u) step(m + u);
        pairLogs(L, scales0, scales1, m, m + kLogBatch);
    }
    const std::int32_t logged = m;
    for (; m < common; ++m) step(m);
    for (std::int32_t r = m; r < n0; ++r) {
        double sum;
        smallStep<NF>(model, H, T, s0, s1, r, a0, b0, scales0[r], sum, alpha, beta);
    }
    for (std::int32_t r = m; r < n1; ++r) {
        double sum;
        smallStep<NF>(model, H, T, s1, e1, r, a1, b1, scales1[r], sum, alpha, beta);
    }
    pairLogsFinish(L, scales0, scales1, logged, n0, n1);
}

// Each trajectory's posteriors are computed with its counts, while its rows are in
// cache (each posterior row needs only its own final alpha and beta row): the count
// pass of rows s+1 .. e-1 takes the posteriors of rows s .. e-2, whose alpha rows
// it loads anyway, and row e-1 follows. Rows that no trajectory covers get theirs
// at the end. Without the counts, trajectories go in fours (smallForwardQuad) when
// all four fit the buffers; otherwise in pairs (smallForwardPair, and with the
// counts smallForwardBackwardPair at up to 256 bits) when both fit; any other goes
// alone. (Four trajectories' eight chains with the counts measured slower than two
// pairs in turn: N = 4, K = 1000, 24.8 against 21.6 ms, the 16 registers of AVX2
// spilling.)
template <int NF, class UpdateRows, class Posteriors>
HMM_INLINE void smallTrajectories(const double* Q, const double* H, std::int32_t T, const double* ends,
                                  std::int32_t K, bool countsWanted, bool posteriorsWanted, double* L,
                                  double* counts, double* gamma, double* alpha, double* beta,
                                  const UpdateRows& updateRows, const Posteriors& posteriors) {
    const SmallModel<NF> model(Q);
    alignas(64) double scales0[kPairRows];
    alignas(64) double scales1[kPairRows];
    alignas(64) double scales2[kPairRows];
    alignas(64) double scales3[kPairRows];
    double* const quadScales[4] = {scales0, scales1, scales2, scales3};
    std::int32_t s = 0;
    for (std::int32_t k = 0; k < K; ++k) {
        const auto e = static_cast<std::int32_t>(ends[k]);
        if (!countsWanted && k + 3 < K) {
            std::int32_t b[5] = {s, e, static_cast<std::int32_t>(ends[k + 1]), static_cast<std::int32_t>(ends[k + 2]),
                                 static_cast<std::int32_t>(ends[k + 3])};
            bool fit = true;
            for (int g = 0; g < 4; ++g) {
                const std::int64_t rows = static_cast<std::int64_t>(b[g + 1]) - b[g];
                fit = fit && rows >= 1 && rows <= kPairRows;
            }
            if (fit) {
                smallForwardQuad<NF>(model, H, T, b, L, alpha, quadScales);
                s = b[4];
                k += 3;
                continue;
            }
        }
        if (k + 1 < K) {
            const auto e1 = static_cast<std::int32_t>(ends[k + 1]);
            const std::int64_t n0 = static_cast<std::int64_t>(e) - s;
            const std::int64_t n1 = static_cast<std::int64_t>(e1) - e;
            // With the counts, pairs only at up to 256 bits (see smallForwardBackwardPair).
            const bool pairs = !countsWanted || W <= 4;
            if (pairs && n0 >= 1 && n1 >= 1 && n0 <= kPairRows && n1 <= kPairRows) {
                if (!countsWanted) {
                    smallForwardPair<NF>(model, H, T, s, e, e1, L, alpha, scales0, scales1);
                } else {
                    smallForwardBackwardPair<NF>(model, H, T, s, e, e1, L, alpha, beta, scales0, scales1);
                    if (posteriorsWanted) {
                        // Each count pass takes the posteriors of the rows before its
                        // own (the same alpha rows); each trajectory's last row after.
                        updateRows.template smallPassWithPosteriors<NF>(alpha, beta, H, Q, T, s + 1, e, counts, gamma);
                        updateRows.template smallPassWithPosteriors<NF>(alpha, beta, H, Q, T, e + 1, e1, counts,
                                                                        gamma);
                        posteriors(alpha, beta, T, NF, gamma, e - 1, e);
                        posteriors(alpha, beta, T, NF, gamma, e1 - 1, e1);
                    } else {
                        updateRows.template smallPass<NF>(alpha, beta, H, Q, T, s + 1, e, counts);
                        updateRows.template smallPass<NF>(alpha, beta, H, Q, T, e + 1, e1, counts);
                    }
                }
                s = e1;
                ++k;
                continue;
            }
        }
        const V h0 = gatherStrided(H + s, T, NF);
        const double first = laneSum<NF>(h0);
        V a = Simd::div(h0, Simd::set1(first));
        scatterStrided(alpha + s, T, NF, a);
        *L = *L + ::log(first);
        if (countsWanted) {
            V b = Simd::set1(1.0 / static_cast<double>(NF));
            scatterStrided(beta + (e - 1), T, NF, b);
            std::int32_t m = 1;
            for (; e - (s + m) >= kLogBatch; m += kLogBatch) {
                double scale[kLogBatch];
                HMM_UNROLL
                for (int u = 0; u < kLogBatch; ++u) {
                    double sum;
                    smallStep<NF>(model, H, T, s, e, m + u, a, b, scale[u], sum, alpha, beta);
                }
                HMM_UNROLL
                for (int u = 0; u < kLogBatch; ++u) *L = *L + ::log(scale[u]);
            }
            for (; s + m < e; ++m) {
                double scale;
                double sum;
                smallStep<NF>(model, H, T, s, e, m, a, b, scale, sum, alpha, beta);
                *L = *L + ::log(scale);
            }
            if (posteriorsWanted) {
                updateRows.template smallPassWithPosteriors<NF>(alpha, beta, H, Q, T, s + 1, e, counts, gamma);
                posteriors(alpha, beta, T, NF, gamma, e - 1, e);
            } else {
                updateRows.template smallPass<NF>(alpha, beta, H, Q, T, s + 1, e, counts);
            }
        } else {
            std::int32_t t = s + 1;
            for (; e - t >= kLogBatch; t += kLogBatch) {
                double scale[kLogBatch];
                HMM_UNROLL
                for (int u = 0; u < kLogBatch; ++u) {
                    a = model.forward(a, gatherStrided(H + (t + u), T, NF), scale[u]);
                    scatterStrided(alpha + (t + u), T, NF, a);
                }
                HMM_UNROLL
                for (int u = 0; u < kLogBatch; ++u) *L = *L + ::log(scale[u]);
            }
            for (; t < e; ++t) {
                double scale;
                a = model.forward(a, gatherStrided(H + t, T, NF), scale);
                scatterStrided(alpha + t, T, NF, a);
                *L = *L + ::log(scale);
            }
        }
        s = e;
    }
    if (posteriorsWanted && s < T) posteriors(alpha, beta, T, NF, gamma, s, T);
}

// NF: the number of states when fixed at compile time (small models), else 0.
// Trajectories whose alpha and beta together take at most half of L2 (512 KiB) are
// still in cache after their count pass and need no stretches.
constexpr std::int64_t kCachedTrajectoryElements = 1 << 15;

// Rows per stretch of the fused count and posterior passes: about 64 KiB of each of
// alpha, beta and gamma, whole tiles of the count pass.
HMM_INLINE std::int32_t posteriorStretchRows(std::int32_t N) {
    const std::int32_t rows = (8192 / N) / (4 * W) * (4 * W);
    return rows > 4 * W ? rows : 4 * W;
}

template <int NF, class UpdateRows, class Posteriors>
inline void forwardBackwardTrajectories(const double* Q, const double* H, std::int32_t T,
                                        std::int32_t anyN, const double* ends, std::int32_t K,
                                        bool countsWanted, bool posteriorsWanted, double* L,
                                        double* counts, double* gamma, double* alpha, double* beta,
                                        double* xi, const UpdateRows& updateRows,
                                        const Posteriors& posteriors) {
    if constexpr (NF > 0 && NF <= W) {
        smallTrajectories<NF>(Q, H, T, ends, K, countsWanted, posteriorsWanted, L, counts, gamma, alpha, beta,
                              updateRows, posteriors);
        (void)xi;
        return;
    }
    const std::int32_t N = NF ? NF : anyN;
    alignas(64) double forwardSums[kRowCapacity];
    alignas(64) double backwardSums[kRowCapacity];
    alignas(64) double stepWeights[kRowCapacity];
    alignas(64) double previous[kRowCapacity];
    alignas(64) double next[kRowCapacity];
    V h[kBlockCapacity];

    // The padding lanes of the row copies are read as whole vectors, never summed.
    for (std::int32_t j = 0; j < kRowCapacity; ++j) previous[j] = next[j] = 0.0;
    double* QT = xi;
    for (std::int32_t i = 0; i < N; ++i) {
        for (std::int32_t j = 0; j < N; ++j) QT[i * N + j] = Q[i + N * j];
    }
    WideRows wide(N <= kRingMaxStates ? N : 1, Q, QT);

    std::int32_t s = 0;
    for (std::int32_t k = 0; k < K; ++k) {
        const auto e = static_cast<std::int32_t>(ends[k]);
        double scale = 0.0;
        for (std::int32_t j = 0; j < N; ++j) scale = scale + H[s + T * j];
        for (std::int32_t j = 0; j < N; ++j) previous[j] = alpha[s + T * j] = H[s + T * j] / scale;
        *L = *L + ::log(scale);

        if (countsWanted) {
            const double uniform = 1.0 / static_cast<double>(N);
            for (std::int32_t j = 0; j < N; ++j) next[j] = beta[(e - 1) + T * j] = uniform;
            if (NF == 0 && N <= kRingMaxStates) {
                for (std::int32_t j = 0; j < N; ++j) {
                    wide.previous[j] = previous[j];
                    wide.next[j] = next[j];
                }
                wideTrajectory(
                    H, T, N, s, e, alpha, beta, wide,
                    [&](std::int32_t, double rowScale) __attribute__((always_inline)) { *L = *L + ::log(rowScale); },
                    [](std::int32_t, double) __attribute__((always_inline)) {});
            } else for (std::int32_t m = 1; s + m < e; ++m) {
                double sum;
                const double rowScale = fusedRows(QT, Q, H, T, N, s + m, e - 1 - m, alpha, beta, forwardSums,
                                                  backwardSums, stepWeights, h, sum, previous, next);
                *L = *L + ::log(rowScale);
            }
            // Counts and posteriors by stretches of rows: the posteriors of a stretch
            // read the alpha and beta rows that the count pass has just brought into
            // cache, instead of a second pass over the whole trajectory. Counts still
            // take the rows in ascending order.
            const auto countRows = [&](std::int32_t tBegin, std::int32_t tEnd) __attribute__((always_inline)) {
                if constexpr (NF > 0 && NF <= 8) {
                    updateRows.template smallPass<NF>(alpha, beta, H, Q, T, tBegin, tEnd, counts);
                } else {
                    countPass(alpha, beta, H, Q, T, N, tBegin, tEnd, counts, updateRows);
                }
            };
            if (!posteriorsWanted) {
                countRows(s + 1, e);
            } else if (static_cast<std::int64_t>(e - s) * N <= kCachedTrajectoryElements) {
                countRows(s + 1, e);
                posteriors(alpha, beta, T, N, gamma, s, e);
            } else {
                const std::int32_t stretch = posteriorStretchRows(N);
                for (std::int32_t c = s; c < e; c += stretch) {
                    const std::int32_t c1 = e - c > stretch ? c + stretch : e;
                    countRows(c + 1, c1 < e ? c1 + 1 : e);
                    posteriors(alpha, beta, T, N, gamma, c, c1);
                }
            }
        } else if (NF == 0 && N <= kRingMaxStates) {
            for (std::int32_t j = 0; j < N; ++j) wide.previous[j] = previous[j];
            wideForward(H, T, N, s, e, alpha, wide,
                        [&](std::int32_t, double rowScale) __attribute__((always_inline)) { *L = *L + ::log(rowScale); });
        } else {
            for (std::int32_t t = s + 1; t < e; ++t) {
                *L = *L + ::log(forwardRow(QT, H, T, N, t, alpha, forwardSums, h, previous));
            }
        }
        s = e;
    }

    if (posteriorsWanted && s < T) posteriors(alpha, beta, T, N, gamma, s, T);
}

// The trajectory driver with N fixed for the small models.
template <class UpdateRows, class Posteriors>
inline void forwardBackwardBySize(const double* Q, const double* H, std::int32_t T, std::int32_t N,
                                  const double* ends, std::int32_t K, bool countsWanted,
                                  bool posteriorsWanted, double* L, double* counts, double* gamma,
                                  double* alpha, double* beta, double* xi, const UpdateRows& updateRows,
                                  const Posteriors& posteriors) {
#define HMM_FB(n) forwardBackwardTrajectories<n>(Q, H, T, N, ends, K, countsWanted, posteriorsWanted, L, \
                                                 counts, gamma, alpha, beta, xi, updateRows, posteriors)
    HMM_BY_MODEL_SIZE(N, HMM_FB);
#undef HMM_FB
}

// ---------------------------------------------------------------------------
// Single trajectory with every intermediate: scale factors ca and cb, and the
// transposed copy Qtrans (Qtrans(i, j) = Q(j, i), which is also the forward
// recursion's QT layout). The forward and backward recursions advance together.

// A single trajectory's first forward row (alpha(0, ·), its sum into ca(0)) and last
// backward row (1/N), stored, and kept in a and b for the recursions.
template <int NF>
HMM_INLINE void smallTrajectoryEnds(const double* qst, std::int32_t T, double* ca, double* alpha, double* beta, V& a,
                                    V& b) {
    const V h0 = gatherStrided(qst, T, NF);
    ca[0] = laneSum<NF>(h0);
    a = Simd::div(h0, Simd::set1(ca[0]));
    scatterStrided(alpha, T, NF, a);
    b = Simd::set1(1.0 / static_cast<double>(NF));
    scatterStrided(beta + (T - 1), T, NF, b);
}

template <int NF>
inline void singleTrajectoryPasses(std::int32_t T, std::int32_t anyN, const double* Q, const double* qst,
                                   double* Qtrans, double* ca, double* alpha, double* cb, double* beta) {
    const std::int32_t N = NF ? NF : anyN;
    transposeInto(Q, N, Qtrans);
    if (T < 1) return;
    cb[T - 1] = static_cast<double>(N);
    if constexpr (NF > 0 && NF <= W) {
        const SmallModel<NF> model(Q);
        V a, b;
        smallTrajectoryEnds<NF>(qst, T, ca, alpha, beta, a, b);
        for (std::int32_t m = 1; m < T; ++m) smallStep<NF>(model, qst, T, 0, T, m, a, b, ca[m], cb[T - 1 - m], alpha, beta);
    } else {
        alignas(64) double forwardSums[kRowCapacity];
        alignas(64) double backwardSums[kRowCapacity];
        alignas(64) double stepWeights[kRowCapacity];
        alignas(64) double previous[kRowCapacity];
        alignas(64) double next[kRowCapacity];
        V h[kBlockCapacity];
        for (std::int32_t j = 0; j < kRowCapacity; ++j) previous[j] = next[j] = 0.0;
        double first = 0.0;
        for (std::int32_t j = 0; j < N; ++j) first = first + qst[T * j];
        ca[0] = first;
        for (std::int32_t j = 0; j < N; ++j) previous[j] = alpha[T * j] = qst[T * j] / first;
        const double uniform = 1.0 / static_cast<double>(N);
        for (std::int32_t j = 0; j < N; ++j) next[j] = beta[(T - 1) + T * j] = uniform;
        if (NF == 0 && N <= kRingMaxStates) {
            WideRows wide(N, Q, Qtrans);
            for (std::int32_t j = 0; j < N; ++j) {
                wide.previous[j] = previous[j];
                wide.next[j] = next[j];
            }
            wideTrajectory(
                qst, T, N, 0, T, alpha, beta, wide,
                [&](std::int32_t t, double scale) __attribute__((always_inline)) { ca[t] = scale; },
                [&](std::int32_t t, double sum) __attribute__((always_inline)) { cb[t] = sum; });
            return;
        }
        for (std::int32_t m = 1; m < T; ++m) {
            ca[m] = fusedRows(Qtrans, Q, qst, T, N, m, T - 1 - m, alpha, beta, forwardSums, backwardSums,
                              stepWeights, h, cb[T - 1 - m], previous, next);
        }
    }
}

inline void singleTrajectoryPassesBySize(std::int32_t T, std::int32_t N, const double* Q, const double* qst,
                                         double* Qtrans, double* ca, double* alpha, double* cb, double* beta) {
#define HMM_SP(n) singleTrajectoryPasses<n>(T, N, Q, qst, Qtrans, ca, alpha, cb, beta)
    HMM_BY_MODEL_SIZE(N, HMM_SP);
#undef HMM_SP
}

// The posterior of row t from its final rows a = alpha(t, ·) and b = beta(t, ·):
// the products, their sum into s(t), the products divided by it into gamma; ok
// turns false on a sum <= 0 (NaN passes).
template <int NF>
HMM_INLINE void smallPosteriorRow(V a, V b, std::int32_t T, std::int32_t t, double* gamma, double* s, bool& ok) {
    const V p = Simd::mul(a, b);
    const double sum = laneSum<NF>(p);
    s[t] = sum;
    ok = ok && !(sum <= 0.0);
    scatterStrided(gamma + t, T, NF, Simd::div(p, Simd::set1(sum)));
}

// Both passes and the posteriors of one trajectory, for small models (see below).
// Once the two recursions have crossed, each new row meets the other recursion's
// row of the same index, final since it was written: the posteriors of both rows
// are taken there, in the slack of the row-to-row chains, rather than by a pass of
// their own that reads alpha and beta back from memory (at N = 4, T = 10^6 such a
// pass took about 10 ms beside the recursions' 16). As in the posterior pass, every
// row's sum is judged only once all are known: when one fails, gamma is rewritten
// as the undivided products.
template <int NF>
inline bool smallTrajectoryWithPosteriors(std::int32_t T, const double* Q, const double* qst, double* Qtrans,
                                          double* ca, double* alpha, double* cb, double* beta, double* gamma,
                                          double* s) {
    transposeInto(Q, NF, Qtrans);
    if (T < 1) return true;
    cb[T - 1] = static_cast<double>(NF);
    const SmallModel<NF> model(Q);
    V a, b;
    smallTrajectoryEnds<NF>(qst, T, ca, alpha, beta, a, b);
    bool ok = true;
    if (T == 1) {
        smallPosteriorRow<NF>(a, b, T, 0, gamma, s, ok);
    } else {
        // Steps before `crossed` meet no final row of the other recursion; with T
        // odd, step (T-1)/2 computes both recursions' middle row.
        const std::int32_t crossed = T / 2;
        std::int32_t m = 1;
        for (; m < crossed; ++m) smallStep<NF>(model, qst, T, 0, T, m, a, b, ca[m], cb[T - 1 - m], alpha, beta);
        if (T % 2 == 1) {
            smallStep<NF>(model, qst, T, 0, T, m, a, b, ca[m], cb[T - 1 - m], alpha, beta);
            smallPosteriorRow<NF>(a, b, T, m, gamma, s, ok);
            ++m;
        }
        // Each step takes the posteriors of the rows of the step before (the rows of
        // step `last`, in lastA and lastB): their operands are then ready well before
        // the chains' next operations instead of contending with them for the units
        // just as the step's divisions end.
        if (m < T) {
            smallStep<NF>(model, qst, T, 0, T, m, a, b, ca[m], cb[T - 1 - m], alpha, beta);
            V lastA = a, lastB = b;
            std::int32_t last = m;
            const auto lastPosteriors = [&]() __attribute__((always_inline)) {
                smallPosteriorRow<NF>(lastA, gatherStrided(beta + last, T, NF), T, last, gamma, s, ok);
                smallPosteriorRow<NF>(gatherStrided(alpha + (T - 1 - last), T, NF), lastB, T, T - 1 - last, gamma, s,
                                      ok);
            };
            for (++m; m < T; ++m) {
                smallStep<NF>(model, qst, T, 0, T, m, a, b, ca[m], cb[T - 1 - m], alpha, beta);
                lastPosteriors();
                lastA = a;
                lastB = b;
                last = m;
            }
            lastPosteriors();
        }
    }
    if (!ok) {
        for (std::int64_t k = 0; k < static_cast<std::int64_t>(T) * NF; ++k) gamma[k] = alpha[k] * beta[k];
    }
    return ok;
}

// Models up to this size take their posteriors inside the recursions. Beyond it
// the rows' gathers, scatters and lane sums cost the chains more than the pass
// they replace (N = 5: 22.9 to 43.0 ms fused against 22.7 to 27.7 for the two in
// turn; N = 8: 46.2 to 54.7 against 38.1 to 41.2; N = 2 to 4: 13.3 to 25.5 fused
// against 15.1 to 27.9, T = 10^6).
constexpr int kFusedPosteriorMaxStates = 4;

// forwardBackwardPasses followed by posteriorPass (their contracts, their results):
// fused for models of at most W and kFusedPosteriorMaxStates states, the two in
// turn otherwise, the posteriors by the variant's own pass.
template <class Posteriors>
inline bool singleTrajectoryWithPosteriorsBySize(std::int32_t T, std::int32_t N, const double* Q, const double* qst,
                                                 double* Qtrans, double* ca, double* alpha, double* cb,
                                                 double* beta, double* gamma, double* s,
                                                 const Posteriors& posteriors) {
    switch (N) {
#define HMM_SWP(n)                                                                                   \
    case n:                                                                                          \
        if constexpr (n <= W && n <= kFusedPosteriorMaxStates) {                                     \
            return smallTrajectoryWithPosteriors<n>(T, Q, qst, Qtrans, ca, alpha, cb, beta, gamma, s); \
        }                                                                                            \
        break;
        HMM_SWP(1) HMM_SWP(2) HMM_SWP(3) HMM_SWP(4) HMM_SWP(5) HMM_SWP(6) HMM_SWP(7) HMM_SWP(8)
#undef HMM_SWP
        default: break;
    }
    singleTrajectoryPassesBySize(T, N, Q, qst, Qtrans, ca, alpha, cb, beta);
    return posteriors(T, N, alpha, beta, gamma, s);
}

// Posterior products and their row sums s (lanes over rows; s assigned).
template <bool PART>
HMM_INLINE void productsAndSums(const double* alpha, const double* beta, std::int32_t T, std::int32_t N,
                                std::int32_t t0, int n, double* gamma, double* s, bool ahead = false) {
    const V sum = productsWithRowSums<PART>(alpha, beta, T, N, t0, n, gamma, ahead);
    if (PART) Simd::storen(s + t0, sum, n); else Simd::store(s + t0, sum);
}

// Rows ahead of the posteriors' block whose lines of alpha, beta (and gamma, when
// its stores are not streamed) are requested, into L2: 16 vectors of rows. At N = 32,
// T = 2*10^5 (stores not streamed) the pass took 12.6 to 16 ms with 4 vectors ahead
// into L1, 10.0 to 12.5 ms with 16 into L2; 8 and 32 into L2 measured no better.
constexpr std::int32_t kPosteriorStreamAhead = 16 * W;

// Posteriors of matrices of at least this many elements have gamma written with
// streaming stores (when its columns allow it, see posteriorsWithSums): 1 MiB per
// matrix, past what L2 would keep for the caller anyway.
constexpr std::int64_t kStreamedPosteriorElements = 1 << 17;

// The posteriors of the n rows from t0: gamma = alpha .* beta, each row divided by
// its sum; returns the sums (lanes over rows). makeQuotient(sum, n, test) gives the
// division of the block's products by the sums, test having taken every product of
// the block (makeQuotient.blockTest()), so that a block whose products all allow it
// divides without a check of each quotient; the division is applied as its own
// type (apply), so that a block's quotients run without a test of the mode each.
// Each element of gamma is stored once, by a streaming store when STREAM (then
// every column's block starts on a vector boundary): the products of the first
// kBlockCapacity columns (one vector each, a buffer of kRowCapacity doubles as the
// recursions' h) are kept for the division, those of further columns taken again
// from alpha and beta (in L1 by then) rather than stored into gamma and read back.
// Keeping them measured faster than taking all of them again (N = 32, T = 1000,
// in cache, against the form that took every product again and checked every
// quotient's lane: 1.26 to 1.27 times its speed, against 1.19 to 1.20 with every
// product taken again). prefetch(o) is called for the offset o of each column's
// block as it is summed.
template <bool PART, bool STREAM, class MakeQuotient, class Prefetch>
HMM_INLINE V dividedPosteriorBlock(const double* alpha, const double* beta, std::int32_t T, std::int32_t N,
                                   std::int32_t t0, int n, double* gamma, const Prefetch& prefetch,
                                   const MakeQuotient& makeQuotient) {
    auto product = [&](std::int32_t o) __attribute__((always_inline)) {
        return PART ? Simd::mul(Simd::loadn(alpha + o, n), Simd::loadn(beta + o, n))
                    : Simd::mul(Simd::load(alpha + o), Simd::load(beta + o));
    };
    const std::int32_t kept = N < kBlockCapacity ? N : kBlockCapacity;
    V g[kBlockCapacity];
    V sum = Simd::zero();
    auto test = makeQuotient.blockTest();
    for (std::int32_t j = 0; j < N; ++j) {
        const std::int32_t o = t0 + T * j;
        prefetch(o);
        const V p = product(o);
        if (j < kept) g[j] = p;
        test.take(p);
        sum = Simd::add(sum, p);
    }
    makeQuotient(sum, n, test).apply([&](const auto& divide) __attribute__((always_inline)) {
        auto put = [&](std::int32_t o, V q) __attribute__((always_inline)) {
            if (PART) Simd::storen(gamma + o, q, n);
            else if (STREAM) Simd::stream(gamma + o, q);
            else Simd::store(gamma + o, q);
        };
        for (std::int32_t j = 0; j < kept; ++j) put(t0 + T * j, divide(g[j]));
        for (std::int32_t j = kept; j < N; ++j) put(t0 + T * j, divide(product(t0 + T * j)));
    });
    return sum;
}

// The same with the sums assigned to s; returns false when a sum is <= 0 (NaN
// passes); the rows are divided all the same. Lines kPosteriorStreamAhead rows
// ahead are requested when ahead is set.
template <bool PART, bool STREAM, class MakeQuotient>
HMM_INLINE bool posteriorBlockWithSums(const double* alpha, const double* beta, std::int32_t T, std::int32_t N,
                                       std::int32_t t0, int n, double* gamma, double* s, bool ahead,
                                       const MakeQuotient& makeQuotient) {
    const auto prefetch = [&](std::int32_t o) __attribute__((always_inline)) {
        if (ahead) {
            __builtin_prefetch(alpha + o + kPosteriorStreamAhead, 0, 2);
            __builtin_prefetch(beta + o + kPosteriorStreamAhead, 0, 2);
            if (!STREAM) __builtin_prefetch(gamma + o + kPosteriorStreamAhead, 1, 2);
        }
    };
    const V sum = dividedPosteriorBlock<PART, STREAM>(alpha, beta, T, N, t0, n, gamma, prefetch, makeQuotient);
    if (PART) Simd::storen(s + t0, sum, n); else Simd::store(s + t0, sum);
    bool ok = true;
    for (int r = 0; r < n; ++r) ok &= !(s[t0 + r] <= 0.0);
    return ok;
}

// Rows [tBegin, tEnd) as posteriorBlockWithSums; false when any of their sums is <= 0.
// Large matrices whose columns all start at the same offset within a vector (T a
// multiple of W) stream gamma's stores, which saves reading each line of gamma into
// the cache before it is overwritten (N = 32, T = 2*10^5: 8.0 to 10.1 ms against 11.7
// to 12.8); the first rows up to a vector boundary of gamma form a block of their own.
template <class MakeQuotient>
inline bool posteriorsWithSums(const double* alpha, const double* beta, std::int32_t T, std::int32_t N,
                               double* gamma, double* s, std::int32_t tBegin, std::int32_t tEnd,
                               const MakeQuotient& makeQuotient) {
    bool ok = true;
    std::int32_t t = tBegin;
    const auto address = reinterpret_cast<std::uintptr_t>(gamma + tBegin);
    const bool stream = static_cast<std::int64_t>(T) * N >= kStreamedPosteriorElements && T % W == 0 &&
                        address % sizeof(double) == 0;
    if (stream) {
        const auto head = static_cast<std::int32_t>((W - (address / sizeof(double)) % W) % W);
        if (head > 0 && head <= tEnd - t) {
            ok &= posteriorBlockWithSums<true, false>(alpha, beta, T, N, t, static_cast<int>(head), gamma, s, false,
                                                      makeQuotient);
            t += head;
        }
        for (; tEnd - t >= W; t += W) {
            ok &= posteriorBlockWithSums<false, true>(alpha, beta, T, N, t, W, gamma, s,
                                                      tEnd - t > kPosteriorStreamAhead, makeQuotient);
        }
        Simd::streamFence();
    } else {
        for (; tEnd - t >= W; t += W) {
            ok &= posteriorBlockWithSums<false, false>(alpha, beta, T, N, t, W, gamma, s,
                                                       tEnd - t > kPosteriorStreamAhead, makeQuotient);
        }
    }
    if (t < tEnd) {
        ok &= posteriorBlockWithSums<true, false>(alpha, beta, T, N, t, static_cast<int>(tEnd - t), gamma, s, false,
                                                  makeQuotient);
    }
    return ok;
}

// True division by the sums in the lanes.
struct MakeTrueRowQuotient {
    struct BlockTest {
        HMM_INLINE void take(V) {}
    };
    HMM_INLINE BlockTest blockTest() const { return BlockTest(); }
    struct Quotient {
        V b;
        template <class F>
        HMM_INLINE void apply(const F& f) const {
            const V d = b;
            f([d](V x) __attribute__((always_inline)) { return Simd::div(x, d); });
        }
    };
    HMM_INLINE Quotient operator()(V sum, int, const BlockTest&) const { return Quotient{sum}; }
};

struct TrueDivisionPosteriorsWithSums {
    bool operator()(const double* alpha, const double* beta, std::int32_t T, std::int32_t N, double* gamma,
                    double* s, std::int32_t tBegin, std::int32_t tEnd) const {
        return posteriorsWithSums(alpha, beta, T, N, gamma, s, tBegin, tEnd, MakeTrueRowQuotient{});
    }
};

// The posterior stage with its check: the rows are divided by their sums in one
// pass, each sum tested as it is taken; only when one fails (some s(t) <= 0) is
// every row given the plain products again, with every s, the same bits as having
// judged all sums before dividing any. The gateway ends with an error on a failure,
// so its second pass costs nothing that matters, while a check before the division
// would need the products (or alpha and beta) read twice. withSums(alpha, beta, T,
// N, gamma, s, tBegin, tEnd) is posteriorsWithSums with the variant's division.
template <class WithSums>
inline bool checkedPosteriors(std::int32_t T, std::int32_t N, const double* alpha, const double* beta,
                              double* gamma, double* s, const WithSums& withSums) {
    if (withSums(alpha, beta, T, N, gamma, s, 0, T)) return true;
    std::int32_t t = 0;
    for (; T - t >= W; t += W) productsAndSums<false>(alpha, beta, T, N, t, W, gamma, s, T - t > kPosteriorAhead);
    if (t < T) productsAndSums<true>(alpha, beta, T, N, t, static_cast<int>(T - t), gamma, s);
    return false;
}

// Transition counts of one trajectory covering all T rows.
template <class UpdateRows>
inline void transitionCounts(const double* alpha, const double* beta, const double* qst, const double* Q,
                             std::int32_t T, std::int32_t N, double* counts, const UpdateRows& updateRows) {
    if (T < 2) return;
#define HMM_TC(n) updateRows.template smallPass<n>(alpha, beta, qst, Q, T, 1, T, counts)
    switch (N) {
        case 1: HMM_TC(1); break;
        case 2: HMM_TC(2); break;
        case 3: HMM_TC(3); break;
        case 4: HMM_TC(4); break;
        case 5: HMM_TC(5); break;
        case 6: HMM_TC(6); break;
        case 7: HMM_TC(7); break;
        case 8: HMM_TC(8); break;
        default: countPass(alpha, beta, qst, Q, T, N, 1, T, counts, updateRows); break;
    }
#undef HMM_TC
}

// ---------------------------------------------------------------------------
// Log-domain Viterbi step, lanes over the target states j: each lane gives the
// plain scan's result over the predecessors i (a candidate replaces the lane's
// best only when strictly greater, so the lowest i wins a tie and a NaN never
// wins), the scan split into parts as proved below. Row i of Q comes from QT (row
// stride `stride`, zero-padded to whole vectors), or from registers for models of
// at most W states.

constexpr std::int32_t kViterbiMaxStates = kViterbiFastMaxStates;

// x / N for every lane. When N is a power of two, 1/N is a double and x * (1/N) is
// the same real number as x / N, so both round to the same bits (subnormal results,
// infinities, NaN and signed zeros included): the multiplication is used then, as
// it is far shorter on the recursion's critical path.
HMM_INLINE V divideByCount(V x, std::int32_t N) {
    if ((N & (N - 1)) == 0) return Simd::mul(x, Simd::set1(1.0 / static_cast<double>(N)));
    return Simd::div(x, Simd::set1(static_cast<double>(N)));
}

// A row's shares of its mean: x / N in the lanes of finite scores, +0.0 in those of
// infinities and NaN. Adding +0.0 to the running mean leaves it as it is, so the
// sum over every lane is the sum over the finite scores alone, bit for bit: the mean
// starts at +0.0 and, rounding to nearest, a sum is -0.0 only when both of its
// terms are, so the mean is never -0.0, the one value that +0.0 would change.
HMM_INLINE V meanShares(V x, V quotients) { return Simd::finiteOnly(quotients, x); }

// Mean of the finite scores of x[0 .. N-1]: each divided by N, then added in
// ascending order onto 0.
HMM_INLINE double scoreMean(const double* x, std::int32_t N) {
    alignas(64) double q[kViterbiMaxStates];
    const std::int32_t nb = blockCount(N);
    for (std::int32_t b = 0; b < nb; ++b) {
        const V v = Simd::loadn(x + b * W, lanesOfBlock(N, b));
        Simd::store(q + b * W, meanShares(v, divideByCount(v, N)));
    }
    double m = 0.0;
    for (std::int32_t j = 0; j < N; ++j) m = m + q[j];
    return m;
}

// The zero-padded copy of Q's rows: QT[i*stride + j] = Q(i, j).
HMM_INLINE std::int32_t copyRows(const double* Q, std::int32_t N, double* QT) {
    const std::int32_t stride = blockCount(N) * W;
    for (std::int32_t i = 0; i < N; ++i) {
        for (std::int32_t j = 0; j < stride; ++j) QT[i * stride + j] = j < N ? Q[i + N * j] : 0.0;
    }
    return stride;
}

// Strict-maximum scans split into parts. The plain scan starts from candidate 0
// and lets a later candidate replace the best only when strictly greater; so its
// result is candidate 0 when that is NaN, and otherwise the first candidate (lowest
// index) of largest value among the non-NaN ones (+0 and -0 being equal, the first
// keeps its bits). A later part scanned from "no candidate yet", i.e. from -Inf,
// gives the first largest of its own non-NaN candidates, or -Inf when it has none
// above -Inf (and -Inf never replaces anything). Taking the later part's best only
// where it is strictly greater than the earlier part's best then gives the plain
// scan's result over both: if candidate 0 is NaN, nothing is greater than it; else
// the later part wins exactly when its largest exceeds every earlier candidate, and
// a tie keeps the earlier (lower) index. The rule is associative, so the parts can
// be combined as a tree in index order, the left part always the earlier one.
//
// Simd::max(c, best) is c > best ? c : best, the plain replacement of the value;
// the index follows the same comparison. Only the max feeds the next row, so the
// comparisons and index selections stay off the row-to-row chain.
struct ScanState {
    V best, from;
};

HMM_INLINE ScanState laterWins(const ScanState& earlier, const ScanState& later) {
    const typename Simd::Mask m = Simd::greater(later.best, earlier.best);
    return ScanState{Simd::max(later.best, earlier.best), Simd::select(m, later.from, earlier.from)};
}

// The backpointers of up to R consecutive rows, kept row by row in a local ring of
// whole vectors (slots[r*stride + j], as the scan makes them, W lanes per store)
// and written to the T-by-N matrix as one run of R entries (64 bytes) per column,
// transposed W rows at a time, instead of N scattered stores per row, one into each
// column's cache line (the matrix is column-major, T entries per column).
template <class Index>
struct BackRing {
    static constexpr int R = 64 / static_cast<int>(sizeof(Index));
    static_assert(R % W == 0, "a run is whole transposes");
    HMM_INLINE static void put(double* slots, std::int32_t stride, int r, std::int32_t b, V from) {
        Simd::store(slots + r * stride + b * W, from);
    }
    HMM_INLINE static void storeRun(std::int32_t* p, V v) { Simd::storeInt32(p, v); }
    HMM_INLINE static void storeRun(double* p, V v) { Simd::store(p, v); }
    // Rows t0 .. t0+n-1 (n <= R) to back.
    HMM_INLINE static void flush(const double* slots, std::int32_t stride, Index* back, std::int32_t T,
                                 std::int32_t N, std::int32_t t0, int n) {
        if (n == R) {
            const std::int32_t nb = blockCount(N);
            for (std::int32_t b = 0; b < nb; ++b) {
                const int lanes = lanesOfBlock(N, b);
                HMM_UNROLL
                for (int h = 0; h < R / W; ++h) {
                    V v[W];
                    HMM_UNROLL
                    for (int k = 0; k < W; ++k) v[k] = Simd::load(slots + (h * W + k) * stride + b * W);
                    Simd::transpose(v);
                    for (int l = 0; l < lanes; ++l) storeRun(back + t0 + h * W + T * (b * W + l), v[l]);
                }
            }
        } else {
            for (std::int32_t j = 0; j < N; ++j) {
                for (int r = 0; r < n; ++r) back[t0 + r + T * j] = static_cast<Index>(slots[r * stride + j]);
            }
        }
    }
};

// x / N for every lane, the rule of divideByCount with its choice made once.
struct DivideByCount {
    V divisor, inverse;
    bool byInverse;
    explicit DivideByCount(std::int32_t N)
        : divisor(Simd::set1(static_cast<double>(N))),
          inverse(Simd::set1(1.0 / static_cast<double>(N))),
          byInverse((N & (N - 1)) == 0) {}
    HMM_INLINE V operator()(V x) const { return byInverse ? Simd::mul(x, inverse) : Simd::div(x, divisor); }
};

// Models wider than one vector: lanes over the target states j in blocks of W.
// Groups of up to G blocks share each predecessor's broadcast, and each block's
// scan over the predecessors runs in S parts (combined by laterWins as above), so
// that G*S compare-and-select chains are in flight. A group's share of the row
// mean (its scores divided by N, added in ascending order to the running sum) is
// taken as soon as the group is done, so with more than G blocks the mean's chain
// of N additions runs beside the next group's scans. NB, when not 0, is the number
// of blocks known at compile time (every block but the last one full), so that the
// loops over blocks and over a full block's lanes unroll.
template <class Index, int NB = 0, int G = 4, int S = 2>
struct WideViterbi {
    const double* QT;     // QT[i*stride + j] = Q(i, j), zero-padded
    std::int32_t stride;  // whole vectors
    std::int32_t T, N;
    const double* index;  // index[i] = i

    HMM_INLINE std::int32_t blocks() const { return NB ? NB : blockCount(N); }
    HMM_INLINE int lanes(std::int32_t b) const { return (NB && b < NB - 1) ? W : lanesOfBlock(N, b); }

    // Raw scores of one row into raw (padded to whole vectors) from the centred
    // scores of the row before (previous, padded); e holds the row's emissions
    // contiguously (e[j] = lnE(t, j), padded), and ring points at the row's slot of
    // a BackRing. Returns the mean of the raw scores.
    HMM_INLINE double row(const double* previous, const double* e, double* raw, double* ring, int slot,
                          const DivideByCount& count) const {
        const std::int32_t nb = blocks();
        double m = 0.0;
        std::int32_t b = 0;
        for (; b + G <= nb; b += G) group<G>(b, previous, e, raw, ring, slot, m, count);
        // The rest in groups as wide as possible: a lone block has only its S
        // chains in flight.
        if constexpr (G > 2) {
            if (b + 2 <= nb) {
                group<2>(b, previous, e, raw, ring, slot, m, count);
                b += 2;
            }
        }
        if constexpr (G > 1) {
            if (b < nb) group<1>(b, previous, e, raw, ring, slot, m, count);
        }
        return m;
    }

    // Blocks b0 .. b0+GG-1, each block's scan in S parts: parts 1 .. S-1 hold L
    // predecessors each, part 0 the first len0 >= L.
    template <int GG>
    HMM_INLINE void group(std::int32_t b0, const double* previous, const double* e, double* raw, double* ring,
                          int slot, double& m, const DivideByCount& count) const {
        const std::int32_t L = N / S;
        const std::int32_t len0 = N - (S - 1) * L;
        V h[GG];
        ScanState part[GG][S];
        HMM_UNROLL
        for (int g = 0; g < GG; ++g) {
            h[g] = Simd::load(e + (b0 + g) * W);
            part[g][0] = ScanState{Simd::add(Simd::add(Simd::set1(previous[0]), Simd::load(QT + (b0 + g) * W)), h[g]),
                                   Simd::zero()};
            HMM_UNROLL
            for (int p = 1; p < S; ++p) part[g][p] = ScanState{Simd::set1(-__builtin_inf()), Simd::zero()};
        }
        auto step = [&](int p, std::int32_t i) __attribute__((always_inline)) {
            const V pv = Simd::set1(previous[i]);
            V iv = Simd::set1(index[i]);
            // With AVX-512 the compiler would fold the broadcast into each block's
            // selection, a masked load per candidate; one register shared by the
            // group's selections is faster (in cache at N = 32: about 6%).
            if constexpr (W >= 8) __asm__("" : "+v"(iv));
            const double* q = QT + i * stride + b0 * W;
            HMM_UNROLL
            for (int g = 0; g < GG; ++g) {
                ScanState& s = part[g][p];
                const V c = Simd::add(Simd::add(pv, Simd::load(q + g * W)), h[g]);
                // The value takes max (c > best ? c : best, the plain replacement)
                // and the index the same comparison: the chain of a part runs
                // through max alone, the comparison and selection beside it.
                const typename Simd::Mask k = Simd::greater(c, s.best);
                s.best = Simd::max(c, s.best);
                s.from = Simd::select(k, iv, s.from);
            }
        };
        std::int32_t k = 0;
        for (; k + 1 < L; ++k) {
            step(0, 1 + k);
            HMM_UNROLL
            for (int p = 1; p < S; ++p) step(p, len0 + (p - 1) * L + k);
        }
        if (L > 0) {
            HMM_UNROLL
            for (int p = 1; p < S; ++p) step(p, len0 + (p - 1) * L + k);
        }
        for (std::int32_t i = 1 + k; i < len0; ++i) step(0, i);
        HMM_UNROLL
        for (int g = 0; g < GG; ++g) {
            ScanState r = part[g][0];
            HMM_UNROLL
            for (int p = 1; p < S; ++p) r = laterWins(r, part[g][p]);
            const std::int32_t b = b0 + g;
            const int n = lanes(b);
            Simd::store(raw + b * W, r.best);
            BackRing<Index>::put(ring, stride, slot, b, r.from);
            const V share = meanShares(r.best, count(r.best));
            for (int l = 0; l < n; ++l) m = m + share[l];
        }
    }
};

// centred[j] = raw[j] - m over whole vectors (both padded).
HMM_INLINE void subtractMean(const double* raw, std::int32_t N, double m, double* centred) {
    const V mv = Simd::set1(m);
    const std::int32_t nb = blockCount(N);
    for (std::int32_t b = 0; b < nb; ++b) Simd::store(centred + b * W, Simd::sub(Simd::load(raw + b * W), mv));
}

// How many rows of emissions the wide decoders copy at once: the rows of a
// column-major T-by-N matrix lie T doubles apart, so a row read directly is N
// loads from N cache lines; read column by column instead, eight rows at a time,
// each column's eight values are one line, and the copy puts them row by row
// (rows[r*stride + j] = lnE(t0 + r, j)), from where the decoder loads whole vectors.
constexpr int kEmissionRows = 8;
constexpr int kEmissionAhead = 4;
static_assert(kEmissionRows % W == 0, "the copy is whole transposes");

// Rows t0 .. t0+n-1 of lnE (n <= kEmissionRows) into rows, row-major with the
// given stride; the padding lanes keep (or get) zeros.
HMM_INLINE void copyEmissionRows(const double* lnE, std::int32_t T, std::int32_t N, std::int32_t t0, int n,
                                 std::int32_t stride, double* rows) {
    if (n == kEmissionRows) {
        // W rows of W columns at a time: one load per column, a transpose, one
        // store per row (the lanes past N get zeros, as the padding holds).
        const std::int32_t nb = blockCount(N);
        for (std::int32_t b = 0; b < nb; ++b) {
            const int lanes = lanesOfBlock(N, b);
            HMM_UNROLL
            for (int h = 0; h < kEmissionRows / W; ++h) {
                V v[W];
                HMM_UNROLL
                for (int l = 0; l < W; ++l) {
                    v[l] = l < lanes ? Simd::load(lnE + t0 + h * W + T * static_cast<std::int64_t>(b * W + l))
                                     : Simd::zero();
                }
                Simd::transpose(v);
                HMM_UNROLL
                for (int k = 0; k < W; ++k) Simd::store(rows + (h * W + k) * stride + b * W, v[k]);
            }
        }
    } else {
        for (std::int32_t j = 0; j < N; ++j) {
            for (int r = 0; r < n; ++r) rows[r * stride + j] = lnE[t0 + r + T * j];
        }
    }
}

// Rows first+1 .. end-1 of one trajectory of a wide model, from the scores of row
// first (lnE + first), each row centred right before the next is computed from it;
// the backpointers go through a BackRing into back. On return raw holds the raw
// scores of row end-1 and centred the centred scores of the row before it (left as
// they were when the trajectory has one row); returns the mean of raw. rows is
// kEmissionRows rows of emissions of the wide decoder's stride, padding zeroed, and
// ring R rows of the ring; both twice that with double backpointers (below).
//
// Double backpointers are twice the bytes of 32-bit ones, and their decoder keeps
// its memory traffic a step away from the row being computed: each chunk of
// emissions is copied halfway through the chunk before (into the other half of
// rows), and each full run of the ring is written to back only once the next run
// is full too (the ring holds two runs), so the flush reads rows finished long ago
// instead of waiting on the row just computed. At N = 32, T = 2e5 that is about 3%
// faster for the single-trajectory decoder; the 32-bit multi-trajectory one
// measured no gain with it (0 to 2% slower) and keeps one chunk and one run.
template <class Wide, class Index>
HMM_INLINE double wideTrajectoryRows(const Wide& wide, const double* lnE, std::int32_t first, std::int32_t end,
                                     double* raw, double* centred, double* ring, Index* back, double* rows) {
    typedef BackRing<Index> Ring;
    constexpr int R = Ring::R;
    constexpr bool ahead = sizeof(Index) == sizeof(double);
    const std::int32_t T = wide.T, N = wide.N, stride = wide.stride;
    const DivideByCount count(N);
    auto chunk = [end](std::int32_t c0) {
        return end - c0 < kEmissionRows ? static_cast<int>(end - c0) : kEmissionRows;
    };
    for (std::int32_t j = 0; j < N; ++j) raw[j] = lnE[first + T * j];
    double m = scoreMean(raw, N);
    const std::int32_t perRowE = (N + kEmissionRows - 1) / kEmissionRows;  // columns requested per row
    const std::int32_t perRowB = (N + R - 1) / R;
    std::int32_t t0 = first + 1;  // first row of the run being filled
    int r = 0;                    // ring slot of the next row
    bool held = false;            // ahead: a full run waits in the other half of the ring
    const double* e = rows;       // the chunk being decoded
    if constexpr (ahead) {
        if (first + 1 < end) copyEmissionRows(lnE, T, N, first + 1, chunk(first + 1), stride, rows);
    }
    for (std::int32_t c0 = first + 1; c0 < end; c0 += kEmissionRows) {
        const int n = chunk(c0);
        double* const next = rows + (e == rows ? kEmissionRows * stride : 0);
        if constexpr (!ahead) copyEmissionRows(lnE, T, N, c0, n, stride, rows);
        for (int u = 0; u < n; ++u) {
            if constexpr (ahead) {
                const std::int32_t c1 = c0 + kEmissionRows;
                if (u == kEmissionRows / 2 && c1 < end) copyEmissionRows(lnE, T, N, c1, chunk(c1), stride, next);
            }
            // The lines that later rows read (emissions kEmissionAhead chunks on)
            // and write (backpointers two runs on) are requested a few per row:
            // requested all N at once, every chunk or run, the burst of misses
            // stalled the rows behind it (N = 32, T = 2e5: 2 to 4% faster spread
            // out, measured alternating). The emissions are asked of the outer
            // caches only (locality 1): columns T doubles apart fall into few sets
            // of the first-level cache, where lines fetched this early would push
            // each other out (a few per cent faster than locality 3).
            if (c0 + (kEmissionAhead + 1) * kEmissionRows <= T) {
                const std::int32_t j0 = u * perRowE, j1 = j0 + perRowE < N ? j0 + perRowE : N;
                for (std::int32_t j = j0; j < j1; ++j) {
                    __builtin_prefetch(lnE + c0 + kEmissionAhead * kEmissionRows + T * static_cast<std::int64_t>(j), 0, 1);
                }
            }
            if (t0 + 3 * R <= T) {
                const std::int32_t j0 = (r % R) * perRowB, j1 = j0 + perRowB < N ? j0 + perRowB : N;
                for (std::int32_t j = j0; j < j1; ++j) __builtin_prefetch(back + t0 + 2 * R + T * static_cast<std::int64_t>(j), 1);
            }
            subtractMean(raw, N, m, centred);
            m = wide.row(centred, e + u * stride, raw, ring, r, count);
            ++r;
            if constexpr (ahead) {
                if (r % R == 0) {
                    // The run of rows t0 .. t0+R-1 is full; the one before it, held
                    // in the other half, goes out.
                    if (held) Ring::flush(ring + (r == R ? R : 0) * stride, stride, back, T, N, t0 - R, R);
                    held = true;
                    t0 += R;
                    if (r == 2 * R) r = 0;
                }
            } else if (r == R) {
                Ring::flush(ring, stride, back, T, N, t0, r);
                t0 += r;
                r = 0;
            }
        }
        if constexpr (ahead) e = next;
    }
    if constexpr (ahead) {
        // The held run lies in the half not being filled; then the part-filled run.
        if (held) Ring::flush(ring + (r < R ? R : 0) * stride, stride, back, T, N, t0 - R, R);
        if (r % R > 0) Ring::flush(ring + (r < R ? 0 : R) * stride, stride, back, T, N, t0, r % R);
    } else if (r > 0) {
        Ring::flush(ring, stride, back, T, N, t0, r);
    }
    return m;
}

// Blocks per group of the wide decoders. Four blocks in two groups of two: the
// first pair's share of the mean is summed while the second pair is scanned, so
// only half of the mean's chain of additions sits between two rows (N = 32, in
// cache: about 3% faster than one group of four, measured alternating).
constexpr int wideViterbiGroup(int NB) { return NB == 4 ? 2 : 4; }

// Calls f(BlockCount<NB>()) with NB the number of blocks of W states of a model of
// N states when that is 2 .. 8, else with NB = 0 (any number).
template <int NB>
struct BlockCount {
    static constexpr int value = NB;
};
template <class F>
HMM_INLINE void byBlockCount(std::int32_t N, const F& f) {
    switch (blockCount(N)) {
        case 2: f(BlockCount<2>()); break;
        case 3: f(BlockCount<3>()); break;
        case 4: f(BlockCount<4>()); break;
        case 5: f(BlockCount<5>()); break;
        case 6: f(BlockCount<6>()); break;
        case 7: f(BlockCount<7>()); break;
        case 8: f(BlockCount<8>()); break;
        default: f(BlockCount<0>()); break;
    }
}

// The scans of candidates c[u][LO .. HI) of U independent rows: from c[u][LO] when
// FIRST, else from -Inf. The first part is cheaper by one step, so it takes the
// larger half. The U rows go stage by stage, so that their operations alternate in
// program order: one whole row after the other, the first row's operations, most of
// them waiting on its chain, fill the scheduler and the second row's cannot start.
template <int NF, int U, int LO, int HI, bool FIRST>
HMM_INLINE void scanParts(const V (&c)[U][NF], ScanState (&out)[U]) {
    if constexpr (HI - LO == 1) {
        HMM_UNROLL
        for (int u = 0; u < U; ++u) {
            if constexpr (FIRST) {
                out[u] = ScanState{c[u][LO], Simd::set1(static_cast<double>(LO))};
            } else {
                out[u] = ScanState{Simd::max(c[u][LO], Simd::set1(-__builtin_inf())),
                                   Simd::set1(static_cast<double>(LO))};
            }
        }
    } else {
        constexpr int MID = FIRST ? LO + (HI - LO + 1) / 2 : LO + (HI - LO) / 2;
        ScanState earlier[U];
        scanParts<NF, U, LO, MID, FIRST>(c, earlier);
        if constexpr (HI - MID == 1) {
            // A single later candidate needs no start of its own: c > best is
            // false for a NaN c.
            HMM_UNROLL
            for (int u = 0; u < U; ++u) {
                out[u] = laterWins(earlier[u], ScanState{c[u][MID], Simd::set1(static_cast<double>(MID))});
            }
        } else {
            ScanState later[U];
            scanParts<NF, U, MID, HI, false>(c, later);
            HMM_UNROLL
            for (int u = 0; u < U; ++u) out[u] = laterWins(earlier[u], later[u]);
        }
    }
}

// Models of at most W states: rows in registers. A row's raw scores x (one lane
// per state) give the next row: centring, then the candidates and their scan.
template <int NF>
struct SmallViterbi {
    V toRow[NF];
    explicit SmallViterbi(const double* Q) {
        HMM_UNROLL
        for (int i = 0; i < NF; ++i) toRow[i] = gatherStrided(Q + i, NF, NF);
    }
    // set1(m), m the plain mean of the finite scores: each divided by N, added in
    // ascending order onto 0.0.
    HMM_INLINE static V meanOf(V x) {
        const V q = meanShares(x, divideByCount(x, NF));
        double m = 0.0;
        HMM_UNROLL
        for (int l = 0; l < NF; ++l) m = m + q[l];
        return Simd::set1(m);
    }
    HMM_INLINE static V centred(V x) { return Simd::sub(x, meanOf(x)); }
    // The raw scores of the next row of U independent trajectories, in place, from
    // their raw scores x and the next row's emissions h; from: the backpointers.
    // The centred scores come one broadcast per predecessor: set1(x_i) - set1(m)
    // is, lane by lane, the plain x_i - m, and the broadcasts of x do not wait for
    // the mean, so the lane shuffles run beside the mean's additions.
    template <int U>
    HMM_INLINE void advance(V (&x)[U], const V (&h)[U], V (&from)[U]) const {
        V xb[U][NF], q[U], c[U][NF];
        double m[U];
        HMM_UNROLL
        for (int u = 0; u < U; ++u) {
            q[u] = meanShares(x[u], divideByCount(x[u], NF));
            m[u] = 0.0;
        }
        HMM_UNROLL
        for (int i = 0; i < NF; ++i) {
            HMM_UNROLL
            for (int u = 0; u < U; ++u) xb[u][i] = Simd::set1(x[u][i]);
        }
        HMM_UNROLL
        for (int l = 0; l < NF; ++l) {
            HMM_UNROLL
            for (int u = 0; u < U; ++u) m[u] = m[u] + q[u][l];
        }
        HMM_UNROLL
        for (int u = 0; u < U; ++u) {
            const V mb = Simd::set1(m[u]);
            HMM_UNROLL
            for (int i = 0; i < NF; ++i) c[u][i] = Simd::sub(xb[u][i], mb);
        }
        HMM_UNROLL
        for (int i = 0; i < NF; ++i) {
            HMM_UNROLL
            for (int u = 0; u < U; ++u) c[u][i] = Simd::add(Simd::add(c[u][i], toRow[i]), h[u]);
        }
        ScanState s[U];
        scanParts<NF, U, 0, NF, true>(c, s);
        HMM_UNROLL
        for (int u = 0; u < U; ++u) {
            x[u] = s[u].best;
            from[u] = s[u].from;
        }
    }
};

template <int NF, class Index>
HMM_INLINE void storeBack(Index* back, std::int32_t T, V from) {
    HMM_UNROLL
    for (int l = 0; l < NF; ++l) back[T * l] = static_cast<Index>(from[l]);
}

// Backtracking for models of at most 8 states without reading the backpointer
// matrix. Row t's backpointers, kBits each, are packed into one word kept in
// path[t - 1] (a slot that the backtracking overwrites only after reading it), so
// each backtracking step is a shift and a mask of a word whose load does not wait
// for the previous step; reading back(t + 1, path(t + 1)) instead is a chain of
// dependent loads through a T-by-N matrix mostly out of cache. The backpointer
// matrix is still written in full. The word holds whole numbers below 2^24, exact
// in a double for the double path.
template <int NF>
struct PackedBack {
    static constexpr int kBits = NF <= 2 ? 1 : NF <= 4 ? 2 : 3;
    // Writes row t's backpointers (whole numbers in the lanes of from) to back(t, ·)
    // (back points at row t) and returns them packed, kBits each, state 0 lowest.
    HMM_INLINE static std::int32_t store(std::int32_t* back, std::int32_t T, V from) {
        alignas(64) std::int32_t idx[W];
        Simd::storeInt32(idx, from);
        std::int32_t word = 0;
        HMM_UNROLL
        for (int l = 0; l < NF; ++l) {
            back[T * l] = idx[l];
            word |= idx[l] << (kBits * l);
        }
        return word;
    }
    HMM_INLINE static std::int32_t store(double* back, std::int32_t T, V from) {
        storeBack<NF>(back, T, from);
        alignas(64) std::int32_t idx[W];
        Simd::storeInt32(idx, from);
        std::int32_t word = 0;
        HMM_UNROLL
        for (int l = 0; l < NF; ++l) word |= idx[l] << (kBits * l);
        return word;
    }
    HMM_INLINE static std::int32_t unpack(std::int32_t word, std::int32_t state) {
        return (word >> (kBits * state)) & ((1 << kBits) - 1);
    }
    // The double path holds the word's bits, not its value, until backtracking
    // overwrites the slot: no conversion in either direction.
    HMM_INLINE static void keep(double* slot, std::int32_t word) {
        const std::int64_t bits = word;
        __builtin_memcpy(slot, &bits, sizeof bits);
    }
    HMM_INLINE static std::int32_t kept(const double* slot) {
        std::int64_t bits;
        __builtin_memcpy(&bits, slot, sizeof bits);
        return static_cast<std::int32_t>(bits);
    }
};

inline std::int32_t firstLargestScore(const double* x, std::int32_t N) {
    std::int32_t best = 0;
    double bestScore = x[0];
    for (std::int32_t j = 1; j < N; ++j) {
        if (x[j] > bestScore) {
            best = j;
            bestScore = x[j];
        }
    }
    return best;
}

// path(t) = back(t + 1, path(t + 1)) for t = e-2 down to b: a chain of dependent
// loads, each into a column chosen by the one before. Every R rows (one cache line
// of a column), the lines of all N columns 4R rows further down are prefetched,
// whichever state the path will be in.
template <class Index>
HMM_INLINE void backtrack(const Index* back, std::int32_t T, std::int32_t N, std::int32_t b, std::int32_t e,
                          Index* path) {
    constexpr int R = 64 / static_cast<int>(sizeof(Index));
    for (std::int32_t t = e - 2; t >= b; --t) {
        if ((t & (R - 1)) == 0 && t - 4 * R >= b) {
            for (std::int32_t j = 0; j < N; ++j) __builtin_prefetch(back + (t - 4 * R) + T * j);
        }
        const auto p = static_cast<std::int32_t>(path[t + 1]);
        path[t] = back[(t + 1) + T * p];
    }
}

// Multi-trajectory decoder: each row after a trajectory's first is computed from
// the previous row centred; the last row is compared uncentred.
template <int NF>
inline void multiViterbi(const double* Q, const double* lnH, std::int32_t T, std::int32_t anyN,
                         const double* ends, std::int32_t K, std::int32_t* path, double* previous,
                         double* current, std::int32_t* back) {
    const std::int32_t N = NF ? NF : anyN;
    if constexpr (NF > 0 && NF <= W) {
        // Trajectories share nothing, so two are decoded at once: their row-to-row
        // chains run side by side.
        const SmallViterbi<NF> model(Q);
        auto row = [&](V& x, std::int32_t t) __attribute__((always_inline)) {
            V xs[1] = {x}, from[1];
            const V h[1] = {gatherStrided(lnH + t, T, NF)};
            model.template advance<1>(xs, h, from);
            x = xs[0];
            path[t - 1] = PackedBack<NF>::store(back + t, T, from[0]);
        };
        auto rows = [&](V& x1, std::int32_t t1, V& x2, std::int32_t t2) __attribute__((always_inline)) {
            V xs[2] = {x1, x2}, from[2];
            const V h[2] = {gatherStrided(lnH + t1, T, NF), gatherStrided(lnH + t2, T, NF)};
            model.template advance<2>(xs, h, from);
            x1 = xs[0];
            x2 = xs[1];
            path[t1 - 1] = PackedBack<NF>::store(back + t1, T, from[0]);
            path[t2 - 1] = PackedBack<NF>::store(back + t2, T, from[1]);
        };
        auto rows3 = [&](V (&x)[3], const std::int32_t (&t)[3]) __attribute__((always_inline)) {
            V from[3];
            const V h[3] = {gatherStrided(lnH + t[0], T, NF), gatherStrided(lnH + t[1], T, NF),
                            gatherStrided(lnH + t[2], T, NF)};
            model.template advance<3>(x, h, from);
            HMM_UNROLL
            for (int u = 0; u < 3; ++u) path[t[u] - 1] = PackedBack<NF>::store(back + t[u], T, from[u]);
        };
        auto finish = [&](V cur, std::int32_t b, std::int32_t e) {
            Simd::storen(current, cur, NF);
            std::int32_t s = firstLargestScore(current, NF);
            path[e - 1] = s + 1;
            for (std::int32_t t = e - 2; t >= b; --t) {
                s = PackedBack<NF>::unpack(path[t], s);
                path[t] = s + 1;
            }
        };
        std::int32_t b = 0;
        std::int32_t k = 0;
        // Models of up to four states leave room for a third trajectory (in cache,
        // compute only, N = 4: 5.8 ns per row against 6.9 with two); wider ones
        // would spill their registers.
        if constexpr (NF <= 4) {
            for (; k + 2 < K; k += 3) {
                std::int32_t bs[3], es[3];
                V cur[3];
                std::int32_t both = 0;
                HMM_UNROLL
                for (int u = 0; u < 3; ++u) {
                    bs[u] = u == 0 ? b : es[u - 1];
                    es[u] = static_cast<std::int32_t>(ends[k + u]);
                    cur[u] = gatherStrided(lnH + bs[u], T, NF);
                    const std::int32_t len = es[u] - bs[u];
                    both = u == 0 || len < both ? len : both;
                }
                for (std::int32_t m = 1; m < both; ++m) {
                    const std::int32_t t[3] = {bs[0] + m, bs[1] + m, bs[2] + m};
                    rows3(cur, t);
                }
                for (int u = 0; u < 3; ++u) {
                    for (std::int32_t t = bs[u] + (both > 1 ? both : 1); t < es[u]; ++t) row(cur[u], t);
                    finish(cur[u], bs[u], es[u]);
                }
                b = es[2];
            }
        }
        for (; k + 1 < K; k += 2) {
            const auto e1 = static_cast<std::int32_t>(ends[k]);
            const auto e2 = static_cast<std::int32_t>(ends[k + 1]);
            const std::int32_t b1 = b, b2 = e1;
            V cur1 = gatherStrided(lnH + b1, T, NF);
            V cur2 = gatherStrided(lnH + b2, T, NF);
            const std::int32_t both = (e1 - b1 < e2 - b2 ? e1 - b1 : e2 - b2);
            for (std::int32_t m = 1; m < both; ++m) rows(cur1, b1 + m, cur2, b2 + m);
            for (std::int32_t t = b1 + (both > 1 ? both : 1); t < e1; ++t) row(cur1, t);
            for (std::int32_t t = b2 + (both > 1 ? both : 1); t < e2; ++t) row(cur2, t);
            finish(cur1, b1, e1);
            finish(cur2, b2, e2);
            b = e2;
        }
        for (; k < K; ++k) {
            const auto e = static_cast<std::int32_t>(ends[k]);
            V cur = gatherStrided(lnH + b, T, NF);
            for (std::int32_t t = b + 1; t < e; ++t) row(cur, t);
            finish(cur, b, e);
            b = e;
        }
        // Rows after the last end were never written.
        for (std::int32_t t = b; t < T; ++t) path[t] = path[t] + 1;
        return;
    } else {
        alignas(64) double QT[kViterbiMaxStates * kViterbiMaxStates];
        alignas(64) double raw[kViterbiMaxStates] = {}, centred[kViterbiMaxStates] = {};
        alignas(64) double rows[kEmissionRows * kViterbiMaxStates] = {};
        const std::int32_t stride = copyRows(Q, N, QT);
        alignas(64) double index[kViterbiMaxStates];
        for (std::int32_t i = 0; i < kViterbiMaxStates; ++i) index[i] = static_cast<double>(i);
        typedef BackRing<std::int32_t> Ring;
        alignas(64) double ring[kViterbiMaxStates * Ring::R];
        byBlockCount(N, [&](auto blocks) {
            constexpr int nb = decltype(blocks)::value;
            const WideViterbi<std::int32_t, nb, wideViterbiGroup(nb)> wide{QT, stride, T, N, index};
            std::int32_t b = 0;
            for (std::int32_t k = 0; k < K; ++k) {
                const auto e = static_cast<std::int32_t>(ends[k]);
                wideTrajectoryRows(wide, lnH, b, e, raw, centred, ring, back, rows);
                for (std::int32_t j = 0; j < N; ++j) {
                    previous[j] = centred[j];
                    current[j] = raw[j];
                }
                path[e - 1] = firstLargestScore(current, N);
                backtrack(back, T, N, b, e, path);
                b = e;
            }
        });
    }
    for (std::int32_t t = 0; t < T; ++t) path[t] = path[t] + 1;
}

// Single-trajectory decoder: every row is centred once its scores are complete.
template <int NF>
inline void singleViterbi(const double* Q, const double* lnqst, std::int32_t T, std::int32_t anyN,
                          double* path, double* previous, double* current, double* back) {
    const std::int32_t N = NF ? NF : anyN;
    if (T < 1) return;
    if constexpr (NF > 0 && NF <= W) {
        const SmallViterbi<NF> model(Q);
        // The same recursion on raw scores as the multi-trajectory decoder: each row
        // is centred once, here when the next row is computed from it, and the last
        // one at the end.
        V raw[1] = {gatherStrided(lnqst, T, NF)};
        for (std::int32_t t = 1; t < T; ++t) {
            V from[1];
            const V h[1] = {gatherStrided(lnqst + t, T, NF)};
            model.template advance<1>(raw, h, from);
            PackedBack<NF>::keep(path + (t - 1), PackedBack<NF>::store(back + t, T, from[0]));
        }
        const V cur = SmallViterbi<NF>::centred(raw[0]);
        Simd::storen(current, cur, NF);
        Simd::storen(previous, cur, NF);
        std::int32_t s = firstLargestScore(current, NF);
        path[T - 1] = 1.0 + static_cast<double>(s);
        for (std::int32_t t = T - 2; t >= 0; --t) {
            s = PackedBack<NF>::unpack(PackedBack<NF>::kept(path + t), s);
            path[t] = 1.0 + static_cast<double>(s);
        }
        return;
    } else {
        alignas(64) double QT[kViterbiMaxStates * kViterbiMaxStates];
        alignas(64) double raw[kViterbiMaxStates] = {}, centred[kViterbiMaxStates] = {};
        const std::int32_t stride = copyRows(Q, N, QT);
        alignas(64) double index[kViterbiMaxStates];
        for (std::int32_t i = 0; i < kViterbiMaxStates; ++i) index[i] = static_cast<double>(i);
        alignas(64) double rows[2 * kEmissionRows * kViterbiMaxStates] = {};
        typedef BackRing<double> Ring;
        alignas(64) double ring[2 * kViterbiMaxStates * Ring::R];
        double m = 0.0;
        byBlockCount(N, [&](auto blocks) {
            constexpr int nb = decltype(blocks)::value;
            const WideViterbi<double, nb, wideViterbiGroup(nb)> wide{QT, stride, T, N, index};
            m = wideTrajectoryRows(wide, lnqst, 0, T, raw, centred, ring, back, rows);
        });
        subtractMean(raw, N, m, centred);
        for (std::int32_t j = 0; j < N; ++j) {
            previous[j] = centred[j];
            current[j] = centred[j];
        }
    }
    path[T - 1] = static_cast<double>(firstLargestScore(current, N));
    backtrack(back, T, N, 0, T, path);
    for (std::int32_t t = 0; t < T; ++t) path[t] = 1.0 + path[t];
}

inline void multiViterbiBySize(const double* Q, const double* lnH, std::int32_t T, std::int32_t N,
                               const double* ends, std::int32_t K, std::int32_t* path, double* previous,
                               double* current, std::int32_t* back) {
#define HMM_MV(n) multiViterbi<n>(Q, lnH, T, N, ends, K, path, previous, current, back)
    HMM_BY_MODEL_SIZE(N, HMM_MV);
#undef HMM_MV
}

inline void singleViterbiBySize(const double* Q, const double* lnqst, std::int32_t T, std::int32_t N,
                                double* path, double* previous, double* current, double* back) {
#define HMM_SV(n) singleViterbi<n>(Q, lnqst, T, N, path, previous, current, back)
    HMM_BY_MODEL_SIZE(N, HMM_SV);
#undef HMM_SV
}
