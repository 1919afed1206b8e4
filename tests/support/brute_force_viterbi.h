// Oracle for the Viterbi decoders: the best of every state path of a small
// trajectory, scored in long double.
#ifndef HMM_TESTS_BRUTE_FORCE_VITERBI_H
#define HMM_TESTS_BRUTE_FORCE_VITERBI_H

#include <cstddef>
#include <vector>

namespace oracle {

struct BestPath {
    std::vector<int> states;  // 0-based, rows [s, e)
    long double score = 0.0L;
    long double runnerUp = 0.0L;  // best score of any other path: how clear the win is
};

// Rows [s, e) of a T-by-N matrix of log emission weights under the log transition
// weights Q (both column-major); no initial-state term. N >= 1, e > s.
inline BestPath bestPath(const std::vector<double>& Q, const std::vector<double>& lnE, int T, int N,
                         int s, int e) {
    const int R = e - s;
    std::vector<int> path(static_cast<std::size_t>(R), 0);
    BestPath best;
    bool first = true;
    bool second = true;
    while (true) {
        long double score = lnE[static_cast<std::size_t>(s + T * path[0])];
        for (int r = 1; r < R; ++r) {
            score += Q[static_cast<std::size_t>(path[static_cast<std::size_t>(r - 1)] + N * path[static_cast<std::size_t>(r)])];
            score += lnE[static_cast<std::size_t>(s + r + T * path[static_cast<std::size_t>(r)])];
        }
        if (first || score > best.score) {
            if (!first) {
                best.runnerUp = best.score;
                second = false;
            }
            best.score = score;
            best.states = path;
            first = false;
        } else if (second || score > best.runnerUp) {
            best.runnerUp = score;
            second = false;
        }
        int r = R - 1;
        while (r >= 0 && ++path[static_cast<std::size_t>(r)] == N) {
            path[static_cast<std::size_t>(r)] = 0;
            --r;
        }
        if (r < 0) {
            break;
        }
    }
    if (second) {
        best.runnerUp = best.score;  // a single path (N = 1): nothing to beat
    }
    return best;
}

}  // namespace oracle

#endif
