// The multi-trajectory forward-backward computation, called directly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "api/corvash.h"
#include "brute_force.h"

namespace {

// Calls hmm::multiTrajectoryForwardBackward on small models and compares its results with a sum
// over all state paths, with hand-computed values and with runs on changed input. Each test goes
// through run, which allocates the buffers and returns them in this struct. Matrices are flat and
// stored column by column: state j of row t sits at t + T * j. The ends are 1-based last rows, so
// {3, 5} means rows 0 to 2 and rows 3 to 4, and rows past the last end belong to no trajectory.
struct Result {
    double L = 0.0;
    std::vector<double> counts, gamma, alpha, beta;
};

// nlhs plays the number of results asked for: 2 or more turns the counts on, exactly 3 the
// posteriors as well. The buffers start at zero, so a skipped pass shows up as untouched zeros.
Result run(const std::vector<double>& Q, const std::vector<double>& H, int T, int N,
           const std::vector<double>& ends, int nlhs = 3) {
    Result r;
    r.counts.assign(static_cast<std::size_t>(N * N), 0.0);
    r.gamma.assign(static_cast<std::size_t>(T * N), 0.0);
    r.alpha.assign(static_cast<std::size_t>(T * N), 0.0);
    r.beta.assign(static_cast<std::size_t>(T * N), 0.0);
    std::vector<double> xi(static_cast<std::size_t>(N * N), 0.0);
    hmm::multiTrajectoryForwardBackward(Q.data(), H.data(), T, N, ends.data(),
                                        static_cast<int>(ends.size()), nlhs >= 2, nlhs == 3, &r.L,
                                        r.counts.data(), r.gamma.data(), r.alpha.data(), r.beta.data(),
                                        xi.data());
    return r;
}

// Relative where |b| exceeds 1 and absolute below that, so tiny expected values do not inflate the
// error. A NaN on either side gives NaN, which fails EXPECT_LT; expected NaNs therefore need their
// own check.
double relErr(double a, double b) { return std::fabs(a - b) / std::max(1.0, std::fabs(b)); }

TEST(CorvashCore, MatchesBruteForceOverAllPathsForRandomSplits) {
    std::mt19937_64 rng(20261221);
    // {4} leaves the last two of the six rows uncovered, and {1, 2, 3, 4, 5, 6} makes six one-row
    // trajectories without a single transition.
    const std::vector<std::vector<int>> splits = {{6}, {1, 6}, {3, 6}, {2, 3, 6}, {1, 2, 3, 4, 5, 6}, {4}};
    for (int N = 1; N <= 3; ++N) {
        for (const auto& ends : splits) {
            const int T = 6;
            const auto Q = oracle::uniformValues(rng, static_cast<std::size_t>(N * N), 0.05, 1.0);
            const auto H = oracle::uniformValues(rng, static_cast<std::size_t>(T * N), 0.01, 3.0);
            const std::vector<double> endValues(ends.begin(), ends.end());
            const Result got = run(Q, H, T, N, endValues);
            const oracle::ForwardBackward want = oracle::forwardBackward(Q, H, T, N, ends);
            SCOPED_TRACE(::testing::Message() << "N=" << N << " K=" << ends.size() << " last=" << ends.back());
            EXPECT_LT(relErr(got.L, want.L), 1e-13);
            double countSum = 0.0;
            for (int k = 0; k < N * N; ++k) {
                EXPECT_LT(relErr(got.counts[k], want.counts[k]), 1e-13);
                countSum += got.counts[k];
            }
            // A trajectory of n rows has n - 1 transitions, so the total is the last end minus K:
            // {2, 3, 6} gives 1 + 0 + 2 = 3.
            EXPECT_NEAR(countSum, ends.back() - static_cast<double>(ends.size()), 1e-12);
            for (int n = 0; n < T * N; ++n) {
                if (std::isnan(want.gamma[n])) {
                    EXPECT_TRUE(std::isnan(got.gamma[n])) << "uncovered row must be NaN at " << n;
                } else {
                    EXPECT_LT(relErr(got.gamma[n], want.gamma[n]), 1e-13);
                }
            }
        }
    }
}

TEST(CorvashCore, OneRowTrajectoryIsItsNormalisedEmissionRow) {
    const std::vector<double> Q = {0.7, 0.4, 0.3, 0.6};
    const std::vector<double> H = {0.25, 1.75};  // 1-by-2
    const Result r = run(Q, H, 1, 2, {1.0});
    // 0.25 + 1.75 is exactly 2 in binary, so exact equality is fair here.
    EXPECT_EQ(r.L, std::log(2.0));
    EXPECT_EQ(r.counts, (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(r.gamma[0], (0.125 * 0.5) / (0.125 * 0.5 + 0.875 * 0.5));
    EXPECT_NEAR(r.gamma[1], 0.875, 1e-15);
}

TEST(CorvashCore, ScalingRowsOfHShiftsLByTheirLogsOnly) {
    std::mt19937_64 rng(7);
    const int T = 40, N = 4;
    const auto Q = oracle::uniformValues(rng, N * N, 0.0, 1.0);
    const auto H = oracle::uniformValues(rng, T * N, 0.0, 1.0);
    auto H2 = H;
    for (double& h : H2) {
        h *= 2.0;
    }
    const std::vector<double> ends = {10, 25, 38};
    const Result a = run(Q, H, T, N, ends);
    const Result b = run(Q, H2, T, N, ends);
    // Scaling by a power of two changes no normalised value, so all but L stay bit-equal.
    EXPECT_EQ(a.counts, b.counts);
    EXPECT_EQ(a.alpha, b.alpha);
    // Only the 38 rows up to the last end count, not all 40, and each adds log 2.
    EXPECT_NEAR(b.L - a.L, 38 * std::log(2.0), 1e-10);
}

TEST(CorvashCore, SplittingDropsTheJoiningStepAndRestartsTheForwardRow) {
    std::mt19937_64 rng(11);
    const int T = 5, N = 2;
    const auto Q = oracle::uniformValues(rng, N * N, 0.1, 1.0);
    const auto H = oracle::uniformValues(rng, T * N, 0.1, 1.0);
    const Result whole = run(Q, H, T, N, {5});
    const Result split = run(Q, H, T, N, {3, 5});
    double sumWhole = 0, sumSplit = 0;
    for (int k = 0; k < N * N; ++k) {
        sumWhole += whole.counts[k];
        sumSplit += split.counts[k];
    }
    // Five rows in one piece have 4 transitions; cut after the third they have 2 + 1 = 3.
    EXPECT_NEAR(sumWhole, 4.0, 1e-13);
    EXPECT_NEAR(sumSplit, 3.0, 1e-13);
    EXPECT_NE(whole.L, split.L);
    // Row 3 opens the second trajectory, so its forward values are the emissions divided by their
    // sum, with nothing carried over from row 2.
    EXPECT_EQ(split.alpha[3], H[3] / (H[3] + H[3 + T]));
}

TEST(CorvashCore, NoStatesGivesMinusInfinityPerCoveredRow) {
    const Result r = run({}, {}, 4, 0, {2, 3});
    EXPECT_EQ(r.L, -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(r.counts.empty());
    EXPECT_TRUE(r.gamma.empty());
}

TEST(CorvashCore, ZeroEmissionRows) {
    const std::vector<double> Q = {0.5, 0.5, 0.5, 0.5};
    // Row 1 is all zero. As a one-row trajectory it adds -Inf to L and its gamma row
    // is NaN; the rows of the next trajectory stay finite.
    {
        const std::vector<double> H = {1, 0, 2, 3, 0, 1};  // 3-by-2
        const Result r = run(Q, H, 3, 2, {1, 2, 3});
        EXPECT_EQ(r.L, -std::numeric_limits<double>::infinity());
        EXPECT_TRUE(std::isnan(r.gamma[1]) && std::isnan(r.gamma[1 + 3]));
        EXPECT_FALSE(std::isnan(r.gamma[2]));
    }
    // Followed by further rows of its trajectory, the NaN reaches L.
    {
        // By rows this is (0, 0), (1, 3), (2, 1): the first row divides 0 by 0, and the recursion
        // carries that NaN into the rows after it.
        const std::vector<double> H = {0, 1, 2, 0, 3, 1};
        const Result r = run(Q, H, 3, 2, {3});
        EXPECT_TRUE(std::isnan(r.L));
        EXPECT_TRUE(std::isnan(r.counts[0]));
    }
}

TEST(CorvashCore, FewerOutputsRunFewerPasses) {
    std::mt19937_64 rng(3);
    const int T = 12, N = 3;
    const auto Q = oracle::uniformValues(rng, N * N, 0.0, 1.0);
    const auto H = oracle::uniformValues(rng, T * N, 0.0, 1.0);
    const Result three = run(Q, H, T, N, {5, 12}, 3);
    const Result two = run(Q, H, T, N, {5, 12}, 2);
    const Result one = run(Q, H, T, N, {5, 12}, 1);
    EXPECT_EQ(three.L, one.L);
    EXPECT_EQ(three.counts, two.counts);
    // Still the zero fill: without the third output no posterior is written. With one output, beta
    // and the counts stay zero too.
    EXPECT_EQ(two.gamma, std::vector<double>(T * N, 0.0));
    EXPECT_EQ(one.beta, std::vector<double>(T * N, 0.0));
    EXPECT_EQ(one.counts, std::vector<double>(N * N, 0.0));
}

}  // namespace
