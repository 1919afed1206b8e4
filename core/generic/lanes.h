// The lane layout of the multi-trajectory kernels: W trajectories in flight, one
// per vector lane, each lane doing exactly the operations of its own trajectory in
// the plain loops' order. With a few states a trajectory's recursion is a chain of
// dependent rows (sums, then a division or a scan, before the next row can start);
// lanes hold independent chains, so the chain's latency is spread over W rows.
//
// The state matrices stay column-major T-by-N: a lane's rows of one column are
// consecutive doubles, so W steps of W lanes are one W-by-W transpose away from W
// loads (or stores) of W rows each. The lanes advance in lockstep by blocks of W
// steps; a lane whose trajectory ends inside a block computes on zeros for the
// rest of it, stores nothing of them, and takes the next trajectory at the block's
// end.
#ifndef HMM_CORE_GENERIC_LANES_H
#define HMM_CORE_GENERIC_LANES_H

#include "generic/row_blocks.h"

HMM_TARGET_BEGIN

// Lanes in flight: groups of W, so that the row-to-row chains of several groups
// fill the latency of each other's sums and divisions. Two groups of models of more
// than four states keep more rows and broadcasts of Q than the registers hold; eight
// lanes are enough in one group, and a second doubles the streams of rows that the
// lanes read and write at once.
constexpr int kLaneGroups = 2;
constexpr int kLanes = kLaneGroups * W;
constexpr int laneGroups(int N) { return W >= 8 || N > 4 ? 1 : kLaneGroups; }

// The trajectories [next, last) of the end list, handed out in order.
struct TrajectoryQueue {
    const double* ends;
    std::int32_t next, last;
    std::int32_t start;  // first row of trajectory `next`
    HMM_INLINE bool take(std::int32_t& s, std::int32_t& e) {
        if (next >= last) return false;
        s = start;
        e = static_cast<std::int32_t>(ends[next]);
        ++next;
        start = e;
        return true;
    }
};

// Rows first[w] .. first[w] + n[w] - 1 of one column (col[first[w]] ...) for the W
// lanes w, as W vectors, vector u holding row first[w] + u of every lane w; rows
// past n[w] read as 0, and a lane with n[w] = 0 reads nothing.
// FULL: every n[w] is W (the common block, without a branch per lane).
template <bool FULL>
HMM_INLINE void loadLaneRows(const double* col, const std::int32_t* first, const int* n, V* out) {
    HMM_UNROLL
    for (int w = 0; w < W; ++w) {
        out[w] = FULL || n[w] == W ? Simd::load(col + first[w])
                 : n[w] > 0        ? Simd::loadn(col + first[w], n[w])
                                   : Simd::zero();
    }
    Simd::transpose(out);
}

// The converse: v[u] holds step u of every lane; lane w's first n[w] steps go to
// col[first[w]] ... (v is overwritten).
template <bool FULL>
HMM_INLINE void storeLaneRows(V* v, double* col, const std::int32_t* first, const int* n) {
    Simd::transpose(v);
    HMM_UNROLL
    for (int w = 0; w < W; ++w) {
        if (FULL || n[w] == W) {
            Simd::store(col + first[w], v[w]);
        } else if (n[w] > 0) {
            Simd::storen(col + first[w], v[w], n[w]);
        }
    }
}

// The same for a recursion that runs down the rows: lane w's window is the W rows
// ending at row top[w] (that row in vector W-1), of which only the last n[w] are
// read or written.
template <bool FULL>
HMM_INLINE void loadLaneRowsDown(const double* col, const std::int32_t* top, const int* n, V* out) {
    HMM_UNROLL
    for (int w = 0; w < W; ++w) {
        if (FULL || n[w] == W) {
            out[w] = Simd::load(col + (top[w] - (W - 1)));
        } else {
            alignas(64) double part[W];
            for (int l = 0; l < W; ++l) part[l] = l >= W - n[w] ? col[top[w] - (W - 1) + l] : 0.0;
            out[w] = Simd::load(part);
        }
    }
    Simd::transpose(out);
}

template <bool FULL>
HMM_INLINE void storeLaneRowsDown(V* v, double* col, const std::int32_t* top, const int* n) {
    Simd::transpose(v);
    HMM_UNROLL
    for (int w = 0; w < W; ++w) {
        if (FULL || n[w] == W) {
            Simd::store(col + (top[w] - (W - 1)), v[w]);
        } else if (n[w] > 0) {
            alignas(64) double part[W];
            Simd::store(part, v[w]);
            for (int l = W - n[w]; l < W; ++l) col[top[w] - (W - 1) + l] = part[l];
        }
    }
}

// Each lane reads (and writes) its own run of rows in each of the N columns: 2N
// streams per lane, far more than the hardware prefetchers follow, so each block
// requests the lines that the lanes reach kLaneAhead rows on (one line per column
// and lane per block of eight rows), in reading or in writing. Only rows inside the
// lane's trajectory, so every address stays inside the matrix; a prefetch changes
// no value.
constexpr std::int32_t kLaneAhead = 48;

HMM_INLINE void prefetchLaneRows(const double* M, std::int32_t T, std::int32_t N, std::int32_t row,
                                 std::int32_t end) {
    if (row + kLaneAhead < end) {
        for (std::int32_t j = 0; j < N; ++j) __builtin_prefetch(M + row + kLaneAhead + T * j, 0, 3);
    }
}
template <class Element>
HMM_INLINE void prefetchLaneRowsForWrite(Element* M, std::int32_t T, std::int32_t N, std::int32_t row,
                                         std::int32_t end) {
    if (row + kLaneAhead < end) {
        for (std::int32_t j = 0; j < N; ++j) __builtin_prefetch(M + row + kLaneAhead + T * j, 1, 3);
    }
}
// The same for a recursion down the rows, from row down to low.
HMM_INLINE void prefetchLaneRowsDown(const double* M, std::int32_t T, std::int32_t N, std::int32_t row,
                                     std::int32_t low) {
    if (row - kLaneAhead >= low) {
        for (std::int32_t j = 0; j < N; ++j) __builtin_prefetch(M + row - kLaneAhead + T * j, 0, 3);
    }
}
HMM_INLINE void prefetchLaneRowsDownForWrite(double* M, std::int32_t T, std::int32_t N, std::int32_t row,
                                             std::int32_t low) {
    if (row - kLaneAhead >= low) {
        for (std::int32_t j = 0; j < N; ++j) __builtin_prefetch(M + row - kLaneAhead + T * j, 1, 3);
    }
}

// The first kLaneAhead rows of the trajectory that enters a lane about kLanes
// trajectories after the one the queue hands out next: a lane starts reading and
// writing its rows at once, before the prefetches above reach them.
template <class Element>
HMM_INLINE void prefetchTrajectoryStart(Element* M, std::int32_t T, std::int32_t N, const TrajectoryQueue& q,
                                        bool forWrite) {
    const std::int32_t k = q.next + kLanes - 1;
    if (k >= q.last) return;
    const auto s = static_cast<std::int32_t>(q.ends[k - 1]);
    const auto e = static_cast<std::int32_t>(q.ends[k]);
    for (std::int32_t j = 0; j < N; ++j) {
        for (std::int32_t t = s; t < e && t < s + kLaneAhead;
             t += 64 / static_cast<std::int32_t>(sizeof(Element))) {
            if (forWrite) {
                __builtin_prefetch(M + t + T * j, 1, 3);
            } else {
                __builtin_prefetch(M + t + T * j, 0, 3);
            }
        }
    }
}

// Runs block(Full<true>()) when every lane has a whole block of W rows, else
// block(Full<false>()).
template <bool B>
struct Full {
    static constexpr bool value = B;
};
template <class Block>
HMM_INLINE void runLaneBlock(const int* n, int lanes, const Block& block) {
    bool full = true;
    for (int l = 0; l < lanes; ++l) full = full && n[l] == W;
    if (full) {
        block(Full<true>());
    } else {
        block(Full<false>());
    }
}

// Lane l of the state kept between blocks: state[(l / W) * rows + r][l % W] for row r.
HMM_INLINE double& laneCell(double (*state)[W], int rows, int l, int r) { return state[(l / W) * rows + r][l % W]; }

HMM_TARGET_END

#endif
