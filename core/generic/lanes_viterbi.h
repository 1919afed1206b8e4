// The multi-trajectory decoder in the lane layout (lanes.h): one trajectory per
// lane, for models of 1 to 8 states. Trajectories share nothing, so a lane takes
// the next one as soon as its own has ended: the lane entry of the group
// (dispatch/targets.h), beside the row layout's (viterbi_entries.h). The final
// choice of a trajectory's state is the plain loops' firstLargest.
#ifndef HMM_CORE_GENERIC_LANES_VITERBI_H
#define HMM_CORE_GENERIC_LANES_VITERBI_H

#include "generic/lanes.h"
#include "generic/viterbi_entries.h"
#include "plain/viterbi_step.h"

HMM_TARGET_BEGIN

template <int NF>
struct LaneViterbi {
    V q[NF][NF];  // set1(Q(i, j))
    DivideByCount count;

    explicit LaneViterbi(const double* Q) : count(NF) {
        for (int i = 0; i < NF; ++i) {
            for (int j = 0; j < NF; ++j) q[i][j] = Simd::set1(Q[i + NF * j]);
        }
    }

    // State i's backpointer of target j at its place in PackedBack's word: the
    // selections pick it ready-placed, so the word is a sum and needs no products.
    static constexpr double placed(int i, int j) { return static_cast<double>(i << (PackedBack<NF>::kBits * j)); }

    // The raw scores of the next row of every lane from the raw scores x and the
    // emissions h; from[j]: target j's backpointer, placed. The previous row is
    // centred first: its mean takes each finite score divided by N in ascending
    // order onto +0.0 (the other lanes add +0.0, which leaves the mean as it is:
    // meanShares); then candidate(i) = (centred(i) + Q(i, j)) + h(j), and a later
    // candidate replaces the best only when strictly greater (Simd::max's own rule),
    // as the plain scan.
    HMM_INLINE void step(V (&x)[NF], const V (&h)[NF], V (&from)[NF]) const {
        // A non-finite share keeps any sum non-finite, so where the sum of the
        // unmasked shares is finite in every lane, every share was, and that sum is
        // the masked one, bit for bit; anywhere else the masked sum is taken. The
        // finiteness tests of the scores then stay off the row-to-row chain. Past
        // four states the shares held for the masked sum crowd the registers more
        // than the chain gains, and the masked sum is the only one.
        constexpr bool kCheckOnce = NF <= 4;
        V share[NF];
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) share[j] = count(x[j]);
        V m = Simd::zero();
        if constexpr (kCheckOnce) {
            HMM_UNROLL
            for (int j = 0; j < NF; ++j) m = Simd::add(m, share[j]);
        }
        if (!kCheckOnce || __builtin_expect(!Simd::allFinite(m), 0)) {
            m = Simd::zero();
            HMM_UNROLL
            for (int j = 0; j < NF; ++j) m = Simd::add(m, meanShares(x[j], share[j]));
        }
        V c[NF];
        HMM_UNROLL
        for (int i = 0; i < NF; ++i) c[i] = Simd::sub(x[i], m);
        HMM_UNROLL
        for (int j = 0; j < NF; ++j) {
            V best = Simd::add(Simd::add(c[0], q[0][j]), h[j]);
            V arg = Simd::zero();
            HMM_UNROLL
            for (int i = 1; i < NF; ++i) {
                const V cand = Simd::add(Simd::add(c[i], q[i][j]), h[j]);
                arg = Simd::select(Simd::greater(cand, best), Simd::set1(placed(i, j)), arg);
                best = Simd::max(cand, best);
            }
            x[j] = best;
            from[j] = arg;
        }
    }

    // Row t's backpointers packed as PackedBack's word, as a whole number in a double
    // (sums of small whole numbers, exact).
    HMM_INLINE static V word(const V (&from)[NF]) {
        V w = from[0];
        HMM_UNROLL
        for (int j = 1; j < NF; ++j) w = Simd::add(w, from[j]);
        return w;
    }
};

// Lane w's first n[w] steps of v (v[u]: step u of every lane, whole numbers) as
// 32-bit integers at p[first[w]] ... (v is overwritten).
template <bool FULL>
HMM_INLINE void storeLaneInt32(V* v, std::int32_t* p, const std::int32_t* first, const int* n) {
    Simd::transpose(v);
    HMM_UNROLL
    for (int w = 0; w < W; ++w) {
        if (FULL || n[w] == W) {
            Simd::storeInt32(p + first[w], v[w]);
        } else if (n[w] > 0) {
            alignas(64) std::int32_t part[W];
            Simd::storeInt32(part, v[w]);
            for (int l = 0; l < n[w]; ++l) p[first[w] + l] = part[l];
        }
    }
}

// Every trajectory's path, 1-based. Row t's backpointers go, packed, to path[t - 1]
// until the trajectory's backtracking overwrites that slot. The backpointer matrix
// is scratch that nobody reads after the call, and writing it (with the read for
// ownership) was most of the lanes' memory traffic, so it is left untouched.
template <int NF>
inline void laneViterbiPass(const double* Q, const double* lnH, std::int32_t T, const double* ends, std::int32_t K,
                            std::int32_t* path) {
    const LaneViterbi<NF> model(Q);
    TrajectoryQueue queue{ends, 0, K, 0};
    constexpr int G = laneGroups(NF);
    alignas(64) double state[G * NF][W];
    std::int32_t row[G * W], end[G * W], first[G * W], slot[G * W];
    // Backtracking is a chain of dependent steps per trajectory (a shift and a mask
    // of the packed word of the row after); ended trajectories wait until four have,
    // then their chains go side by side over the rows they all have.
    constexpr int kChains = 4;
    std::int32_t waitB[kChains], waitT[kChains], waitS[kChains];
    int waiting = 0;
    const auto backtrackOne = [&](std::int32_t b, std::int32_t t, std::int32_t s) {
        for (; t >= b; --t) {
            s = PackedBack<NF>::unpack(path[t], s);
            path[t] = s + 1;
        }
    };
    const auto backtrackWaiting = [&]() {
        if (waiting == kChains) {
            std::int32_t common = waitT[0] - waitB[0];
            for (int c = 1; c < kChains; ++c) common = waitT[c] - waitB[c] < common ? waitT[c] - waitB[c] : common;
            std::int32_t s0 = waitS[0], s1 = waitS[1], s2 = waitS[2], s3 = waitS[3];
            const std::int32_t t0 = waitT[0], t1 = waitT[1], t2 = waitT[2], t3 = waitT[3];
            for (std::int32_t r = 0; r <= common; ++r) {
                s0 = PackedBack<NF>::unpack(path[t0 - r], s0);
                s1 = PackedBack<NF>::unpack(path[t1 - r], s1);
                s2 = PackedBack<NF>::unpack(path[t2 - r], s2);
                s3 = PackedBack<NF>::unpack(path[t3 - r], s3);
                path[t0 - r] = s0 + 1;
                path[t1 - r] = s1 + 1;
                path[t2 - r] = s2 + 1;
                path[t3 - r] = s3 + 1;
            }
            backtrackOne(waitB[0], t0 - common - 1, s0);
            backtrackOne(waitB[1], t1 - common - 1, s1);
            backtrackOne(waitB[2], t2 - common - 1, s2);
            backtrackOne(waitB[3], t3 - common - 1, s3);
        } else {
            for (int c = 0; c < waiting; ++c) backtrackOne(waitB[c], waitT[c], waitS[c]);
        }
        waiting = 0;
    };
    const auto finish = [&](std::int32_t b, std::int32_t e, const double* scores) {
        const std::int32_t s = firstLargest(scores, NF);
        path[e - 1] = s + 1;
        if (e - 2 < b) return;
        waitB[waiting] = b;
        waitT[waiting] = e - 2;
        waitS[waiting] = s;
        if (++waiting == kChains) backtrackWaiting();
    };
    const auto enter = [&](int l) {
        std::int32_t s, e;
        while (queue.take(s, e)) {
            prefetchTrajectoryStart(lnH, T, NF, queue, false);
            if (e - s > 1) {
                row[l] = s + 1;
                end[l] = e;
                first[l] = s;
                for (int j = 0; j < NF; ++j) laneCell(state, NF, l, j) = lnH[s + T * j];
                return;
            }
            double scores[NF];
            for (int j = 0; j < NF; ++j) scores[j] = lnH[s + T * j];
            finish(s, e, scores);
        }
        row[l] = end[l] = first[l] = 0;
        for (int j = 0; j < NF; ++j) laneCell(state, NF, l, j) = 0.0;
    };
    for (int l = 0; l < G * W; ++l) enter(l);
    for (;;) {
        int n[G * W];
        bool any = false;
        for (int l = 0; l < G * W; ++l) {
            const std::int32_t left = end[l] - row[l];
            n[l] = left < W ? static_cast<int>(left) : W;
            slot[l] = row[l] - 1;
            any = any || n[l] > 0;
            prefetchLaneRows(lnH, T, NF, row[l], end[l]);
        }
        if (!any) break;
        V scores[G][NF][W];
        runLaneBlock(
            n, G * W, [&](auto full) __attribute__((always_inline)) {
                constexpr bool FULL = decltype(full)::value;
                V h[G][NF][W], words[G][W];
                V x[G][NF];
                HMM_UNROLL
                for (int g = 0; g < G; ++g) {
                    HMM_UNROLL
                    for (int j = 0; j < NF; ++j) {
                        loadLaneRows<FULL>(lnH + T * j, row + g * W, n + g * W, h[g][j]);
                        x[g][j] = Simd::load(state[g * NF + j]);
                    }
                }
                HMM_UNROLL
                for (int u = 0; u < W; ++u) {
                    HMM_UNROLL
                    for (int g = 0; g < G; ++g) {
                        V hu[NF], f[NF];
                        HMM_UNROLL
                        for (int j = 0; j < NF; ++j) hu[j] = h[g][j][u];
                        model.step(x[g], hu, f);
                        // A whole block's lanes end, if at all, on its last step,
                        // whose scores stay in state.
                        if constexpr (!FULL) {
                            HMM_UNROLL
                            for (int j = 0; j < NF; ++j) scores[g][j][u] = x[g][j];
                        }
                        words[g][u] = model.word(f);
                    }
                }
                HMM_UNROLL
                for (int g = 0; g < G; ++g) {
                    HMM_UNROLL
                    for (int j = 0; j < NF; ++j) {
                        Simd::store(state[g * NF + j], x[g][j]);
                    }
                    storeLaneInt32<FULL>(words[g], path, slot + g * W, n + g * W);
                }
            });
        for (int l = 0; l < G * W; ++l) {
            row[l] += n[l];
            if (n[l] > 0 && row[l] == end[l]) {
                // The lane's last row is step n[l] - 1 of this block.
                double last[NF];
                for (int j = 0; j < NF; ++j) {
                    if (n[l] == W) {
                        last[j] = laneCell(state, NF, l, j);
                    } else {
                        alignas(64) double lanes[W];
                        Simd::store(lanes, scores[l / W][j][n[l] - 1]);
                        last[j] = lanes[l % W];
                    }
                }
                finish(first[l], end[l], last);
                enter(l);
            }
        }
    }
    backtrackWaiting();
    // Rows after the last end were never written.
    for (std::int32_t t = queue.start; t < T; ++t) path[t] = path[t] + 1;
}

// The lane entry: models of 1 to 8 states; any other size takes the row layout's.
void multiTrajectoryViterbiLanes(const double* Q, const double* lnH, std::int32_t T, std::int32_t N,
                                 const double* ends, std::int32_t K, std::int32_t* path, double* previous,
                                 double* current, std::int32_t* back, double* candidate) {
    bySize<1, kSmallMaxStates>(
        N, [&](auto size) __attribute__((always_inline)) {
            constexpr int NF = decltype(size)::value;
            if constexpr (NF > 0) {
                laneViterbiPass<NF>(Q, lnH, T, ends, K, path);
            } else {
                multiTrajectoryViterbi(Q, lnH, T, N, ends, K, path, previous, current, back, candidate);
            }
        });
}

HMM_TARGET_END

#endif
