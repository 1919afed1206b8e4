#ifndef HMM_TARGET_REGION
#error "generic headers are included by the target sources only, inside their namespace"
#endif
// Log-domain Viterbi step, lanes over the target states j: each lane gives the
// plain scan's result over the predecessors i (a candidate replaces the lane's
// best only when strictly greater, so the lowest i wins a tie and a NaN never
// wins), the scan split into parts as proved below. Row i of Q comes from QT (row
// stride `stride`, zero-padded to whole vectors), or from registers for models of
// at most W states. A trajectory's last row is chosen by the plain loops' own
// firstLargest (plain/viterbi_step.h, which the target source includes before it
// opens its namespace): one scalar scan per trajectory, the same code as theirs.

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
            std::int32_t s = firstLargest(current, NF);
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
                path[e - 1] = firstLargest(current, N);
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
        std::int32_t s = firstLargest(current, NF);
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
    path[T - 1] = static_cast<double>(firstLargest(current, N));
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
