// Transition counts of one trajectory from given forward and backward variables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "api/pelmoria.h"
#include "api/tilbery.h"
#include "brute_force.h"

namespace {

// Runs the count routine on column-major inputs, where row t of state j sits at t + T * j. The
// counts start at zero, so the result holds this trajectory alone. blockFill seeds the N-by-N
// scratch block, which lets a test show that its earlier contents don't matter.
std::vector<double> counts(const std::vector<double>& alpha, const std::vector<double>& beta,
                           const std::vector<double>& qst, const std::vector<double>& Q, int T, int N,
                           double blockFill = 0.0) {
    std::vector<double> c(static_cast<std::size_t>(N * N), 0.0);
    std::vector<double> block(static_cast<std::size_t>(N * N), blockFill);
    hmm::accumulateTransitionCounts(alpha.data(), beta.data(), qst.data(), Q.data(), T, N, c.data(), block.data());
    return c;
}

// Comparing representations is stricter than comparing doubles: 0.0 and -0.0 differ, while a NaN
// equals another NaN with the same bits. The empty check keeps memcpy from being handed a null
// pointer, which data() may return for an empty vector.
std::vector<std::uint64_t> bits(const std::vector<double>& v) {
    std::vector<std::uint64_t> b(v.size());
    if (!v.empty()) std::memcpy(b.data(), v.data(), v.size() * sizeof(double));
    return b;
}

double total(const std::vector<double>& v) {
    double sum = 0.0;
    for (double x : v) sum += x;
    return sum;
}

// The single step pairs alpha row 0, {1, 1}, with qst row 1, {1, 3}, and beta row 1, {1, 1}. With
// Q at 0.5 the products are 0.5, 0.5, 1.5, 1.5 in column-major order. Their total is 4, which
// gives 0.125, 0.125, 0.375, 0.375.
TEST(TilberyCore, TwoRowExampleReadsOnlyTheRowsOfItsStep) {
    const std::vector<double> alpha = {1, 7, 1, 5};  // 2-by-2; row 1 is never read
    const std::vector<double> beta = {9, 1, 4, 1};   // row 0 is never read
    const std::vector<double> qst = {3, 1, 2, 3};    // row 0 is never read
    const std::vector<double> Q = {0.5, 0.5, 0.5, 0.5};
    EXPECT_EQ(counts(alpha, beta, qst, Q, 2, 2), (std::vector<double>{0.125, 0.125, 0.375, 0.375}));
    // Only the unread rows change here, to zeros, negatives and a large value, so the counts must
    // stay the same.
    EXPECT_EQ(counts({1, -3, 1, 0}, {0, 1, -2, 1}, {100, 1, 0, 3}, Q, 2, 2),
              (std::vector<double>{0.125, 0.125, 0.375, 0.375}));
}

TEST(TilberyCore, FewerThanTwoRowsAddNothing) {
    const std::vector<double> Q = {0.5, 0.5, 0.5, 0.5};
    EXPECT_EQ(counts({0.3, 0.7}, {0.5, 0.5}, {1, 2}, Q, 1, 2), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(counts({}, {}, {}, Q, 0, 2), (std::vector<double>{0, 0, 0, 0}));
    // With no states every array is empty although T is 5, so nothing may be indexed.
    EXPECT_TRUE(counts({}, {}, {}, {}, 5, 0).empty());
}

// The block written out with i outer and j inner, its total accumulated in that
// order, each element divided by the total and added onto the count.
std::vector<double> literal(const std::vector<double>& alpha, const std::vector<double>& beta,
                            const std::vector<double>& qst, const std::vector<double>& Q, int T, int N) {
    std::vector<double> c(N * N, 0.0), block(N * N, 0.0);
    for (int t = 1; t < T; ++t) {
        double sum = 0.0;
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) {
                // The parentheses fix the rounding of each product. Regrouping the factors could
                // change the last bit and break the exact comparison.
                block[i + N * j] = ((alpha[(t - 1) + T * i] * Q[i + N * j]) * qst[t + T * j]) * beta[t + T * j];
                sum = sum + block[i + N * j];
            }
        // The division has to wait for the complete sum, so it needs a second pass over the block.
        for (int k = 0; k < N * N; ++k) c[k] = block[k] / sum + c[k];
    }
    return c;
}

TEST(TilberyCore, BitForBitTheFixedOrderOfArithmeticWhateverTheScratchHeld) {
    std::mt19937_64 rng(1618);
    std::uniform_real_distribution<double> exponent(-20.0, 20.0);
    for (int N : {1, 2, 3, 6}) {
        const int T = 9;
        SCOPED_TRACE(N);
        auto spread = [&](std::size_t n) {
            auto v = oracle::uniformValues(rng, n, 0.0, 1.0);
            // The factors run from 2^-20 to 2^20, so the terms of a sum differ widely in size and
            // a different order of addition is likely to round differently.
            for (double& x : v) x *= std::exp2(exponent(rng));
            return v;
        };
        const auto alpha = spread(T * N), beta = spread(T * N), qst = spread(T * N), Q = spread(N * N);
        const auto want = bits(literal(alpha, beta, qst, Q, T, N));
        EXPECT_EQ(bits(counts(alpha, beta, qst, Q, T, N)), want);
        // A scratch element read before it is written would carry the NaN into the counts.
        EXPECT_EQ(bits(counts(alpha, beta, qst, Q, T, N, std::numeric_limits<double>::quiet_NaN())), want);
    }
}

TEST(TilberyCore, FromTheForwardBackwardPassesMatchesTheSumOverAllStatePaths) {
    std::mt19937_64 rng(42);
    for (int N = 1; N <= 3; ++N) {
        for (int T : {1, 2, 6}) {
            SCOPED_TRACE(::testing::Message() << "T=" << T << " N=" << N);
            const auto Q = oracle::uniformValues(rng, N * N, 0.05, 1.0);
            const auto qst = oracle::uniformValues(rng, T * N, 0.01, 3.0);
            std::vector<double> Qtrans(N * N), ca(T), cb(T), alpha(T * N, 0.0), beta(T * N, 0.0);
            hmm::forwardBackwardPasses(T, N, Q.data(), qst.data(), Qtrans.data(), ca.data(), alpha.data(),
                                       cb.data(), beta.data());
            const auto c = counts(alpha, beta, qst, Q, T, N);
            // The end list {T} makes the whole trace one trajectory, matching the single one that
            // was counted.
            const auto want = oracle::forwardBackward(Q, qst, T, N, {T});
            for (int k = 0; k < N * N; ++k) EXPECT_NEAR(c[k], want.counts[k], 1e-13);
            // Each of the T - 1 steps adds a block normalised to sum to 1, so T = 1 gives a total
            // of 0.
            EXPECT_NEAR(total(c), T - 1, 1e-13);
        }
    }
}

// A power of two scales the products and their total exactly, barring overflow or underflow, so it
// cancels in the division: 0.5 / 4 and 0.25 / 2 are both 0.125. Some cases scale a row that no
// step reads, such as the last of alpha or the first of beta and qst.
TEST(TilberyCore, ScalingARowByAPowerOfTwoChangesNoBit) {
    std::mt19937_64 rng(8);
    const int T = 7, N = 3;
    const auto alpha = oracle::uniformValues(rng, T * N, 0.0, 1.0);
    const auto beta = oracle::uniformValues(rng, T * N, 0.0, 1.0);
    const auto qst = oracle::uniformValues(rng, T * N, 0.0, 2.0);
    const auto Q = oracle::uniformValues(rng, N * N, 0.0, 1.0);
    const auto plain = bits(counts(alpha, beta, qst, Q, T, N));
    for (int which = 0; which < 3; ++which) {
        for (int t : {0, 3, T - 1}) {
            for (double f : {0.5, 8.0, std::ldexp(1.0, -40), std::ldexp(1.0, 60)}) {
                SCOPED_TRACE(::testing::Message() << "input " << which << " row " << t << " factor " << f);
                auto a = alpha, b = beta, q = qst;
                auto& scaled = which == 0 ? a : which == 1 ? b : q;
                for (int j = 0; j < N; ++j) scaled[t + T * j] *= f;
                EXPECT_EQ(bits(counts(a, b, q, Q, T, N)), plain);
            }
        }
    }
}

TEST(TilberyCore, AStepWhoseProductsAreAllZeroMakesEveryCountNaN) {
    std::mt19937_64 rng(9);
    const int T = 5, N = 2;
    auto alpha = oracle::uniformValues(rng, T * N, 0.1, 1.0);
    const auto beta = oracle::uniformValues(rng, T * N, 0.1, 1.0);
    const auto qst = oracle::uniformValues(rng, T * N, 0.1, 1.0);
    const auto Q = oracle::uniformValues(rng, N * N, 0.1, 1.0);
    // The products of step t = 3 and their total are then all 0, and 0 / 0 is NaN. Adding the
    // finite block of step 4 can't remove it, so one impossible step spoils all the counts.
    alpha[2] = alpha[2 + T] = 0.0;  // the step into row 3
    for (double c : counts(alpha, beta, qst, Q, T, N)) EXPECT_TRUE(std::isnan(c));
}

}  // namespace
