// The decoders of models wider than one vector (W < N <= kViterbiMaxStates): Q's
// rows copied zero-padded, the candidates' scans over blocks of W target states,
// the emissions and backpointers moved between the column-major matrices and
// row-major local buffers a line at a time, and the backtracking through the
// backpointer matrix. A trajectory's last row is chosen by the plain loops' own
// firstLargest: one scalar scan per trajectory, the same code as theirs.
#ifndef HMM_CORE_GENERIC_VITERBI_WIDE_H
#define HMM_CORE_GENERIC_VITERBI_WIDE_H

#include "generic/row_blocks.h"
#include "generic/viterbi_scan.h"
#include "plain/viterbi_step.h"

HMM_TARGET_BEGIN

// The zero-padded copy of Q's rows: QT[i*stride + j] = Q(i, j).
HMM_INLINE std::int32_t copyRows(const double* Q, std::int32_t N, double* QT) {
    const std::int32_t stride = blockCount(N) * W;
    for (std::int32_t i = 0; i < N; ++i) {
        for (std::int32_t j = 0; j < stride; ++j) QT[i * stride + j] = j < N ? Q[i + N * j] : 0.0;
    }
    return stride;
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
            part[g][0] =
                ScanState{Simd::add(Simd::add(Simd::set1(previous[0]), Simd::load(QT + (b0 + g) * W)), h[g]),
                          Simd::zero()};
            HMM_UNROLL
            for (int p = 1; p < S; ++p) part[g][p] = ScanState{Simd::set1(-__builtin_inf()), Simd::zero()};
        }
        auto step = [&](int p, std::int32_t i) __attribute__((always_inline)) {
            const V pv = Simd::set1(previous[i]);
            V iv = Simd::set1(index[i]);
            // One register shared by the group's selections (see holdInRegister).
            Simd::holdInRegister(iv);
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
// instead of waiting on the row just computed. The 32-bit multi-trajectory decoder
// gains nothing by it, and keeps one chunk and one run.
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
            // stalls the rows behind it. The emissions are asked of the outer
            // caches only (locality 1): columns T doubles apart fall into few sets
            // of the first-level cache, where lines fetched this early would push
            // each other out.
            if (c0 + (kEmissionAhead + 1) * kEmissionRows <= T) {
                const std::int32_t j0 = u * perRowE, j1 = j0 + perRowE < N ? j0 + perRowE : N;
                for (std::int32_t j = j0; j < j1; ++j) {
                    __builtin_prefetch(lnE + c0 + kEmissionAhead * kEmissionRows + T * static_cast<std::int64_t>(j),
                                       0, 1);
                }
            }
            if (t0 + 3 * R <= T) {
                const std::int32_t j0 = (r % R) * perRowB, j1 = j0 + perRowB < N ? j0 + perRowB : N;
                for (std::int32_t j = j0; j < j1; ++j)
                    __builtin_prefetch(back + t0 + 2 * R + T * static_cast<std::int64_t>(j), 1);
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
// only half of the mean's chain of additions sits between two rows.
constexpr int wideViterbiGroup(int NB) { return NB == 4 ? 2 : 4; }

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

// The multi-trajectory decoder of a wide model (more than W states): each row
// after a trajectory's first is computed from the previous row centred; the last
// row is compared uncentred. NF: the number of states when fixed at compile time,
// else 0 (so that each size's scans get their own closure, N folded into it).
template <int NF>
HMM_INLINE void wideMultiViterbi(const double* Q, const double* lnH, std::int32_t T, std::int32_t anyN,
                                 const double* ends, std::int32_t K, std::int32_t* path, double* previous,
                                 double* current, std::int32_t* back) {
    const std::int32_t N = NF ? NF : anyN;
    alignas(64) double QT[kViterbiMaxStates * kViterbiMaxStates];
    alignas(64) double raw[kViterbiMaxStates] = {}, centred[kViterbiMaxStates] = {};
    alignas(64) double rows[kEmissionRows * kViterbiMaxStates] = {};
    const std::int32_t stride = copyRows(Q, N, QT);
    alignas(64) double index[kViterbiMaxStates];
    for (std::int32_t i = 0; i < kViterbiMaxStates; ++i) index[i] = static_cast<double>(i);
    typedef BackRing<std::int32_t> Ring;
    alignas(64) double ring[kViterbiMaxStates * Ring::R];
    bySize<2, 8>(blockCount(N), [&](auto blocks) {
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
            path[e - 1] = firstLargest(current, N);
            backtrack(back, T, N, b, e, path);
            b = e;
        }
    });
    for (std::int32_t t = 0; t < T; ++t) path[t] = path[t] + 1;
}

// The single-trajectory decoder of a wide model: every row is centred once its
// scores are complete. NF as in wideMultiViterbi.
template <int NF>
HMM_INLINE void wideSingleViterbi(const double* Q, const double* lnqst, std::int32_t T, std::int32_t anyN,
                                  double* path, double* previous, double* current, double* back) {
    const std::int32_t N = NF ? NF : anyN;
    alignas(64) double QT[kViterbiMaxStates * kViterbiMaxStates];
    alignas(64) double raw[kViterbiMaxStates] = {}, centred[kViterbiMaxStates] = {};
    const std::int32_t stride = copyRows(Q, N, QT);
    alignas(64) double index[kViterbiMaxStates];
    for (std::int32_t i = 0; i < kViterbiMaxStates; ++i) index[i] = static_cast<double>(i);
    alignas(64) double rows[2 * kEmissionRows * kViterbiMaxStates] = {};
    typedef BackRing<double> Ring;
    alignas(64) double ring[2 * kViterbiMaxStates * Ring::R];
    double m = 0.0;
    bySize<2, 8>(blockCount(N), [&](auto blocks) {
        constexpr int nb = decltype(blocks)::value;
        const WideViterbi<double, nb, wideViterbiGroup(nb)> wide{QT, stride, T, N, index};
        m = wideTrajectoryRows(wide, lnqst, 0, T, raw, centred, ring, back, rows);
    });
    subtractMean(raw, N, m, centred);
    for (std::int32_t j = 0; j < N; ++j) {
        previous[j] = centred[j];
        current[j] = centred[j];
    }
    path[T - 1] = static_cast<double>(firstLargest(current, N));
    backtrack(back, T, N, 0, T, path);
    for (std::int32_t t = 0; t < T; ++t) path[t] = 1.0 + path[t];
}

HMM_TARGET_END

#endif
