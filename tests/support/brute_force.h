// Oracles that enumerate every state path of small problems, in long double.
#ifndef HMM_TESTS_BRUTE_FORCE_H
#define HMM_TESTS_BRUTE_FORCE_H

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace oracle {

// Expected results for all trajectories together: L is the sum of their log-likelihoods and counts
// the sum of their expected transitions, while gamma keeps one row per time step.
struct ForwardBackward {
    double L = 0.0;
    std::vector<double> counts;  // N*N, column-major
    std::vector<double> gamma;   // T*N, column-major; rows no trajectory covers are NaN
};

// Calls visit(path, weight) for every state path of rows [s, e).
template <typename Visit>
void forEachPath(const std::vector<double>& Q, const std::vector<double>& H, int T, int N, int s,
                 int e, Visit visit) {
    const int R = e - s;
    std::vector<int> path(static_cast<std::size_t>(R), 0);
    while (true) {
        // Needs e > s, since path[0] does not exist for an empty range. The first row contributes
        // its H value alone, with no initial-state weight.
        long double w = H[static_cast<std::size_t>(s + T * path[0])];
        for (int r = 1; r < R; ++r) {
            w *= Q[static_cast<std::size_t>(path[r - 1] + N * path[r])];
            w *= H[static_cast<std::size_t>(s + r + T * path[r])];
        }
        visit(path, w);
        int r = R - 1;
        // Counts up like an odometer with the last row fastest. For N = 2 and R = 3 the paths run
        // 000, 001, 010 up to 111; then every digit wraps, r reaches -1 and the loop ends after 8
        // visits.
        while (r >= 0 && ++path[static_cast<std::size_t>(r)] == N) {
            path[static_cast<std::size_t>(r)] = 0;
            --r;
        }
        if (r < 0) {
            return;
        }
    }
}

// Trajectories back to back with the given (integer) ends; N >= 1.
inline ForwardBackward forwardBackward(const std::vector<double>& Q, const std::vector<double>& H,
                                       int T, int N, const std::vector<int>& ends) {
    ForwardBackward result;
    std::vector<long double> counts(static_cast<std::size_t>(N * N), 0.0L);
    result.gamma.assign(static_cast<std::size_t>(T * N), std::nan(""));
    long double logZ = 0.0L;
    int s = 0;
    for (int e : ends) {
        // Z, g and c start afresh for each trajectory, because each one is normalised by its own
        // total weight.
        long double Z = 0.0L;
        std::vector<long double> g(static_cast<std::size_t>(T * N), 0.0L);
        std::vector<long double> c(static_cast<std::size_t>(N * N), 0.0L);
        forEachPath(Q, H, T, N, s, e, [&](const std::vector<int>& path, long double w) {
            Z += w;
            for (int r = 0; r < e - s; ++r) {
                g[static_cast<std::size_t>(s + r + T * path[static_cast<std::size_t>(r)])] += w;
                // The first row has no predecessor, so no transition is counted across a
                // trajectory boundary.
                if (r > 0) {
                    c[static_cast<std::size_t>(path[static_cast<std::size_t>(r - 1)] + N * path[static_cast<std::size_t>(r)])] += w;
                }
            }
        });
        // Adding logs multiplies the likelihoods of the trajectories. If every path has weight
        // zero, this is -Inf and the divisions below give NaN.
        logZ += std::log(Z);
        for (int t = s; t < e; ++t) {
            for (int j = 0; j < N; ++j) {
                result.gamma[static_cast<std::size_t>(t + T * j)] = static_cast<double>(g[static_cast<std::size_t>(t + T * j)] / Z);
            }
        }
        for (int k = 0; k < N * N; ++k) {
            counts[static_cast<std::size_t>(k)] += c[static_cast<std::size_t>(k)] / Z;
        }
        // Ends are exclusive and must increase: this one is the next trajectory's first row.
        s = e;
    }
    result.L = static_cast<double>(logZ);
    result.counts.assign(counts.begin(), counts.end());
    return result;
}

// Draws n values from [lo, hi) in index order, advancing the caller's generator.
inline std::vector<double> uniformValues(std::mt19937_64& rng, std::size_t n, double lo, double hi) {
    std::uniform_real_distribution<double> d(lo, hi);
    std::vector<double> v(n);
    for (double& x : v) {
        x = d(rng);
    }
    return v;
}

}  // namespace oracle

#endif
