// What only the multi-trajectory Viterbi core does: the end list, and
// trajectories decoded apart (viterbi_core_test.cpp: what both cores share).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "brute_force.h"
#include "viterbi_calls.h"

namespace {

using viterbi_calls::multi;
using viterbi_calls::Multi;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(QuenmoreCore, EndsTruncateAndRowsAfterTheLastHoldOne) {
    std::mt19937_64 rng(4);
    const int T = 9, N = 3;
    const auto Q = oracle::uniformValues(rng, N * N, -2.0, 0.0);
    const auto lnH = oracle::uniformValues(rng, T * N, -5.0, 0.0);
    const Multi whole = multi(Q, lnH, T, N, {3, 7});
    EXPECT_EQ(multi(Q, lnH, T, N, {3.9, 7.999}).path, whole.path);
    for (int t = 7; t < T; ++t) EXPECT_EQ(whole.path[t], 1);
    // The covered rows decode as if the trace stopped at the last end.
    std::vector<double> head;
    for (int j = 0; j < N; ++j)
        for (int t = 0; t < 7; ++t) head.push_back(lnH[t + T * j]);
    const Multi shorter = multi(Q, head, 7, N, {3, 7});
    EXPECT_EQ(std::vector<std::int32_t>(whole.path.begin(), whole.path.begin() + 7), shorter.path);
}

TEST(QuenmoreCore, TrajectoriesAreIndependent) {
    std::mt19937_64 rng(21);
    const int T = 12, N = 3;
    const auto Q = oracle::uniformValues(rng, N * N, -2.0, 0.0);
    const auto lnH = oracle::uniformValues(rng, T * N, -5.0, 0.0);
    const std::vector<double> ends = {4, 5, 9, 12};
    const Multi before = multi(Q, lnH, T, N, ends);
    for (double v : {1e300, -1e300, nan, inf, -inf}) {
        SCOPED_TRACE(v);
        auto changed = lnH;
        for (int t = 5; t < 9; ++t) changed[t + T * 1] = v;  // inside trajectory 2 only
        const Multi after = multi(Q, changed, T, N, ends);
        for (int t = 0; t < T; ++t) {
            if (t < 5 || t >= 9) {
                EXPECT_EQ(after.path[t], before.path[t]) << "row " << t;
            }
        }
    }
    // Each trajectory decodes exactly as the same rows decoded alone.
    int s = 0;
    for (double e : ends) {
        const int R = static_cast<int>(e) - s;
        std::vector<double> part;
        for (int j = 0; j < N; ++j)
            for (int t = s; t < s + R; ++t) part.push_back(lnH[t + T * j]);
        const Multi alone = multi(Q, part, R, N, {static_cast<double>(R)});
        EXPECT_EQ(alone.path, std::vector<std::int32_t>(before.path.begin() + s, before.path.begin() + s + R));
        s = static_cast<int>(e);
    }
}

}  // namespace
