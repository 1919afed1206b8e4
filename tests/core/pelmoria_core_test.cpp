// The single-trajectory forward-backward computation, called directly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "api/pelmoria.h"
#include "brute_force.h"

namespace {

// Runs hmm::forwardBackwardPasses and then hmm::posteriorPass, which reads the alpha and beta the
// first call wrote. The results are held against a plain rewrite of the recursions bit for bit,
// against sums over all state paths, and against small cases worked by hand. Further tests feed
// zero sums, no rows and no states, where the outcome hinges on how NaN and zero meet the check on
// the posterior sums. Matrices are flat and stored column by column, with state j of row t at t +
// T * j.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Holds the buffers of both calls: Qtrans is N by N, ca, cb and s have one value per row, and the
// rest are T by N. normalised is the verdict of the posterior check and stays false until that has
// run.
struct Result {
    std::vector<double> Qtrans, ca, alpha, cb, beta, gamma, s;
    bool normalised = false;
};

// The zero fill matches the one literal starts from, so the two can be compared bit by bit. T = 0
// or N = 0 simply gives empty vectors.
Result run(const std::vector<double>& Q, const std::vector<double>& qst, int T, int N) {
    Result r;
    r.Qtrans.assign(static_cast<std::size_t>(N * N), 0.0);
    r.ca.assign(static_cast<std::size_t>(T), 0.0);
    r.cb.assign(static_cast<std::size_t>(T), 0.0);
    r.s.assign(static_cast<std::size_t>(T), 0.0);
    r.alpha.assign(static_cast<std::size_t>(T * N), 0.0);
    r.beta.assign(static_cast<std::size_t>(T * N), 0.0);
    r.gamma.assign(static_cast<std::size_t>(T * N), 0.0);
    hmm::forwardBackwardPasses(T, N, Q.data(), qst.data(), r.Qtrans.data(), r.ca.data(),
                               r.alpha.data(), r.cb.data(), r.beta.data());
    r.normalised = hmm::posteriorPass(T, N, r.alpha.data(), r.beta.data(), r.gamma.data(), r.s.data());
    return r;
}

// Bit patterns, so that NaNs compare equal to themselves.
std::vector<std::uint64_t> bits(const std::vector<double>& v) {
    std::vector<std::uint64_t> b(v.size());
    // memcpy reads the bytes without breaking aliasing rules. An empty vector may return a null
    // data pointer, which memcpy must not be given even for zero bytes.
    if (!v.empty()) std::memcpy(b.data(), v.data(), v.size() * sizeof(double));
    return b;
}

// The recursions written out cell by cell, every sum accumulated in memory onto
// the zero fill, with no shared helper: the kernel must agree to the last bit.
Result literal(const std::vector<double>& Q, const std::vector<double>& qst, int T, int N) {
    // Needs at least one row and one state, because ca[0] and cb[T - 1] are touched without a test
    // and 1.0 / N is formed.
    Result r;
    r.Qtrans.assign(N * N, 0.0);
    r.ca.assign(T, 0.0);
    r.cb.assign(T, 0.0);
    r.s.assign(T, 0.0);
    r.alpha.assign(T * N, 0.0);
    r.beta.assign(T * N, 0.0);
    r.gamma.assign(T * N, 0.0);
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) r.Qtrans[i + N * j] = Q[j + N * i];
    for (int j = 0; j < N; ++j) r.ca[0] = r.ca[0] + qst[0 + T * j];
    for (int j = 0; j < N; ++j) r.alpha[0 + T * j] = qst[0 + T * j] / r.ca[0];
    for (int t = 1; t < T; ++t) {
        for (int j = 0; j < N; ++j) {
            // The grouping (alpha * Q) * qst is part of the expected result; another factor order
            // can round the last bit differently.
            for (int k = 0; k < N; ++k)
                r.alpha[t + T * j] = r.alpha[t + T * j] + ((r.alpha[(t - 1) + T * k] * Q[k + N * j]) * qst[t + T * j]);
            r.ca[t] = r.ca[t] + r.alpha[t + T * j];
        }
        // Dividing needs a loop of its own, since ca[t] is complete only after the last state has
        // been added.
        for (int j = 0; j < N; ++j) r.alpha[t + T * j] = r.alpha[t + T * j] / r.ca[t];
    }
    // The last backward row is uniform, and its scale factor is the N that turns ones into 1 / N:
    // two states give 2 and 0.5.
    r.cb[T - 1] = N;
    const double uniform = 1.0 / N;
    for (int j = 0; j < N; ++j) r.beta[(T - 1) + T * j] = uniform;
    // Runs from the end because row t is built from row t + 1. It reads qst only at t + 1, so row
    // 0 of qst never enters the backward pass.
    for (int t = T - 2; t >= 0; --t) {
        for (int k = 0; k < N; ++k) {
            for (int l = 0; l < N; ++l)
                r.beta[t + T * k] = r.beta[t + T * k] + ((r.beta[(t + 1) + T * l] * qst[(t + 1) + T * l]) * r.Qtrans[l + N * k]);
            r.cb[t] = r.cb[t] + r.beta[t + T * k];
        }
        for (int k = 0; k < N; ++k) r.beta[t + T * k] = r.beta[t + T * k] / r.cb[t];
    }
    for (int j = 0; j < N; ++j)
        for (int t = 0; t < T; ++t) {
            // Kept as a raw product for now; the division waits until the sums of all rows have
            // been judged.
            r.gamma[t + T * j] = r.alpha[t + T * j] * r.beta[t + T * j];
            r.s[t] = r.s[t] + r.gamma[t + T * j];
        }
    r.normalised = true;
    // A NaN sum compares false with <= 0 and so does not fail. One failing row keeps the whole of
    // gamma undivided.
    for (int t = 0; t < T; ++t)
        if (r.s[t] <= 0) r.normalised = false;
    if (r.normalised)
        for (int j = 0; j < N; ++j)
            for (int t = 0; t < T; ++t) r.gamma[t + T * j] = r.gamma[t + T * j] / r.s[t];
    return r;
}

void expectSameBits(const Result& got, const Result& want) {
    EXPECT_EQ(bits(got.Qtrans), bits(want.Qtrans));
    EXPECT_EQ(bits(got.ca), bits(want.ca));
    EXPECT_EQ(bits(got.alpha), bits(want.alpha));
    EXPECT_EQ(bits(got.cb), bits(want.cb));
    EXPECT_EQ(bits(got.beta), bits(want.beta));
    EXPECT_EQ(bits(got.gamma), bits(want.gamma));
    EXPECT_EQ(bits(got.s), bits(want.s));
    EXPECT_EQ(got.normalised, want.normalised);
}

TEST(PelmoriaCore, EveryResultIsBitForBitTheFixedOrderOfArithmetic) {
    std::mt19937_64 rng(314159);
    std::uniform_real_distribution<double> exponent(-30.0, 30.0);
    // T = 1 covers the start rows alone, T = 2 a single step in each direction, and T = 7 repeated
    // steps.
    for (int N : {1, 2, 3, 5}) {
        for (int T : {1, 2, 7}) {
            SCOPED_TRACE(::testing::Message() << "T=" << T << " N=" << N);
            // Magnitudes spread over many binades, so that any other grouping or
            // factor order rounds differently somewhere.
            auto Q = oracle::uniformValues(rng, N * N, 0.0, 1.0);
            auto qst = oracle::uniformValues(rng, T * N, 0.0, 1.0);
            for (double& q : Q) q *= std::exp2(exponent(rng));
            for (double& q : qst) q *= std::exp2(exponent(rng));
            expectSameBits(run(Q, qst, T, N), literal(Q, qst, T, N));
        }
    }
}

TEST(PelmoriaCore, WorkedExampleToSixDigits) {
    const std::vector<double> Q = {0.9, 0.2, 0.1, 0.8};
    // By rows qst is (0.5, 0.5), (0.1, 0.9), (0.4, 0.6). Row 1 forward: (0.5 * 0.9 + 0.5 * 0.2) *
    // 0.1 = 0.055 and (0.5 * 0.1 + 0.5 * 0.8) * 0.9 = 0.405, which sum to 0.46. Row 1 backward:
    // 0.2 * 0.9 + 0.3 * 0.1 = 0.21 and 0.2 * 0.2 + 0.3 * 0.8 = 0.28, which sum to 0.49.
    const std::vector<double> qst = {0.5, 0.1, 0.4, 0.5, 0.9, 0.6};
    const Result r = run(Q, qst, 3, 2);
    ASSERT_TRUE(r.normalised);
    struct Row { double ca, a0, a1, cb, b0, b1, g0, g1, s; };
    const Row want[3] = {
        {1, 0.5, 0.5, 0.51, 0.176471, 0.823529, 0.176471, 0.823529, 0.5},
        {0.46, 0.119565, 0.880435, 0.49, 0.428571, 0.571429, 0.0924370, 0.907563, 0.554348},
        {0.543261, 0.208884, 0.791116, 2, 0.5, 0.5, 0.208884, 0.791116, 0.5},
    };
    // Agreement to six significant digits: within half a unit of the sixth digit.
    auto near6 = [](double got, double w) {
        // The tolerance follows the leading digit: 0.46 has exponent -1 and allows 0.5e-6, while
        // 0.0924370 has exponent -2 and allows 0.5e-7.
        EXPECT_NEAR(got, w, 0.5e-5 * std::pow(10.0, std::floor(std::log10(std::fabs(w))))) << "want " << w;
    };
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        near6(r.ca[t], want[t].ca);
        near6(r.alpha[t], want[t].a0);
        near6(r.alpha[t + 3], want[t].a1);
        near6(r.cb[t], want[t].cb);
        near6(r.beta[t], want[t].b0);
        near6(r.beta[t + 3], want[t].b1);
        near6(r.gamma[t], want[t].g0);
        near6(r.gamma[t + 3], want[t].g1);
        near6(r.s[t], want[t].s);
    }
    // Row 1 of alpha from 0.055 and 0.405, row 1 of beta from 0.21 and 0.28.
    EXPECT_NEAR(r.alpha[1] * r.ca[1], 0.055, 1e-15);
    EXPECT_NEAR(r.alpha[4] * r.ca[1], 0.405, 1e-15);
    EXPECT_NEAR(r.beta[1] * r.cb[1], 0.21, 1e-15);
    EXPECT_NEAR(r.beta[4] * r.cb[1], 0.28, 1e-15);
}

TEST(PelmoriaCore, MatchesTheSumOverAllStatePaths) {
    std::mt19937_64 rng(2718);
    for (int N = 1; N <= 3; ++N) {
        const int T = 6;
        SCOPED_TRACE(N);
        const auto Q = oracle::uniformValues(rng, N * N, 0.05, 1.0);
        const auto qst = oracle::uniformValues(rng, T * N, 0.01, 3.0);
        const Result r = run(Q, qst, T, N);
        ASSERT_TRUE(r.normalised);
        const auto whole = oracle::forwardBackward(Q, qst, T, N, {T});
        double logLikelihood = 0.0;
        for (int t = 0; t < T; ++t) {
            logLikelihood += std::log(r.ca[t]);
            // The forward row t is the posterior of the last row of the trajectory
            // cut after t, and the product of ca(0..t) is that trajectory's weight.
            std::vector<double> prefix;
            // States run in the outer loop because the cut matrix is column by column too, now
            // with t + 1 rows; hence the index t + (t + 1) * j into its posteriors.
            for (int j = 0; j < N; ++j)
                for (int u = 0; u <= t; ++u) prefix.push_back(qst[u + T * j]);
            const auto cut = oracle::forwardBackward(Q, prefix, t + 1, N, {t + 1});
            EXPECT_NEAR(logLikelihood, cut.L, 1e-13);
            double betaRow = 0.0, ratioSum = 0.0;
            for (int j = 0; j < N; ++j) {
                EXPECT_NEAR(r.alpha[t + T * j], cut.gamma[t + (t + 1) * j], 1e-14);
                EXPECT_NEAR(r.gamma[t + T * j], whole.gamma[t + T * j], 1e-14);
                betaRow += r.beta[t + T * j];
                // Collects the sum of the ratios, so that dividing by it below scales them to a
                // total of 1, like a row of beta.
                ratioSum += whole.gamma[t + T * j] / cut.gamma[t + (t + 1) * j];
            }
            EXPECT_NEAR(betaRow, 1.0, 1e-14);
            // beta(t, .) is proportional to gamma(t, .) / alpha(t, .).
            for (int j = 0; j < N; ++j) {
                EXPECT_NEAR(r.beta[t + T * j], whole.gamma[t + T * j] / cut.gamma[t + (t + 1) * j] / ratioSum, 1e-13);
            }
        }
    }
}

TEST(PelmoriaCore, OneRowAndOneState) {
    {
        const Result r = run({0.3, 0.6, 0.7, 0.4}, {0.25, 0.75}, 1, 2);
        ASSERT_TRUE(r.normalised);
        EXPECT_EQ(r.ca, std::vector<double>{1.0});
        EXPECT_EQ(r.alpha, (std::vector<double>{0.25, 0.75}));
        EXPECT_EQ(r.cb, std::vector<double>{2.0});
        EXPECT_EQ(r.beta, (std::vector<double>{0.5, 0.5}));
        EXPECT_EQ(r.gamma, (std::vector<double>{0.25, 0.75}));
    }
    {
        // With one state the forward factors are 2, 0.5 * 4 = 2 and 0.5 * 8 = 4. Backward from the
        // end they are 1, 8 * 0.5 = 4 and 4 * 0.5 = 2.
        const Result r = run({0.5}, {2, 4, 8}, 3, 1);
        ASSERT_TRUE(r.normalised);
        EXPECT_EQ(r.ca, (std::vector<double>{2, 2, 4}));
        EXPECT_EQ(r.cb, (std::vector<double>{2, 4, 1}));
        for (const auto* v : {&r.alpha, &r.beta, &r.gamma}) EXPECT_EQ(*v, (std::vector<double>{1, 1, 1}));
    }
}

TEST(PelmoriaCore, NoStatesLeavesZeroScaleFactorsAndFailsThePosteriorCheck) {
    const Result r = run({}, {}, 3, 0);
    EXPECT_EQ(r.ca, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(r.cb, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(r.s, (std::vector<double>{0, 0, 0}));
    // Sums over no states stay 0, and 0 counts as not positive.
    EXPECT_FALSE(r.normalised);
}

TEST(PelmoriaCore, NoRowsTouchesNothingButTheTransposedCopy) {
    // Empty buffers: any row write would be caught by the sanitizers.
    const Result r = run({1, 2, 3, 4}, {}, 0, 2);
    // Q is copied even without rows, and with no sum to judge the check passes.
    EXPECT_EQ(r.Qtrans, (std::vector<double>{1, 3, 2, 4}));
    EXPECT_TRUE(r.normalised);
}

TEST(PelmoriaCore, ZeroSumsSpreadNaNAndOnlyNonPositivePosteriorSumsFail) {
    const std::vector<double> Q = {0.9, 0.2, 0.1, 0.8};
    {
        // Forward and backward rows nonzero on disjoint states: s(0) = 0 fails even
        // though s(1) is NaN, and no row has been divided.
        const Result r = run({1, 0, 0, 1}, {1, 0, 0, 1}, 2, 2);
        // Forward row 0 is (1, 0), and the identity Q keeps it in state 0, where row 1 of qst is
        // 0; so ca(1) = 0 and row 1 becomes NaN. Backward row 0 is (0, 0.5) / 0.5 = (0, 1), which
        // makes s(0) = 1 * 0 + 0 * 1 = 0.
        EXPECT_FALSE(r.normalised);
        EXPECT_EQ(r.ca[1], 0.0);
        EXPECT_TRUE(std::isnan(r.alpha[1]) && std::isnan(r.alpha[3]));
        EXPECT_EQ(r.cb[0], 0.5);
        EXPECT_EQ(r.beta[0], 0.0);
        EXPECT_EQ(r.beta[2], 1.0);
        EXPECT_EQ(r.s[0], 0.0);
        EXPECT_TRUE(std::isnan(r.s[1]));
        EXPECT_EQ(bits(r.gamma), bits({r.alpha[0] * r.beta[0], r.alpha[1] * r.beta[1],
                                       r.alpha[2] * r.beta[2], r.alpha[3] * r.beta[3]}));
    }
    {
        // A zero emission row in the middle: NaN forward from there, NaN backward
        // before it, every posterior NaN, and the check passes.
        const Result r = run(Q, {0.5, 0, 0.4, 0.5, 0, 0.6}, 3, 2);
        EXPECT_TRUE(r.normalised);
        EXPECT_EQ(r.ca[1], 0.0);
        EXPECT_TRUE(std::isnan(r.ca[2]));
        // Backward row 1 is still finite, as it uses row 2 of qst. Row 0 multiplies by the zero
        // row, sums to 0 and turns NaN on division.
        EXPECT_EQ(r.cb[0], 0.0);
        EXPECT_TRUE(std::isnan(r.beta[0]) && std::isnan(r.beta[3]));
        for (double g : r.gamma) EXPECT_TRUE(std::isnan(g));
    }
    {
        // A zero first row: all forward values NaN; the backward pass never reads
        // row 0 of qst, so it is bit for bit the pass of the unchanged input.
        const std::vector<double> qst = {0.5, 0.1, 0.4, 0.5, 0.9, 0.6};
        auto zeroFirst = qst;
        zeroFirst[0] = zeroFirst[3] = 0.0;
        const Result r = run(Q, zeroFirst, 3, 2);
        const Result plain = run(Q, qst, 3, 2);
        // Zero emissions end in NaN sums here, not in zero sums, so the call still reports
        // success.
        EXPECT_TRUE(r.normalised);
        EXPECT_EQ(r.ca[0], 0.0);
        for (double a : r.alpha) EXPECT_TRUE(std::isnan(a));
        for (double g : r.gamma) EXPECT_TRUE(std::isnan(g));
        EXPECT_EQ(bits(r.cb), bits(plain.cb));
        EXPECT_EQ(bits(r.beta), bits(plain.beta));
    }
}

TEST(PelmoriaCore, PosteriorCheckJudgesEveryRowBeforeDividingAny) {
    // Row t of alpha is the pair at t and t + 4. In the first case the sums are 4, NaN, -0.5 and
    // 4, so the third row alone makes it fail.
    struct Case {
        const char* what;
        std::vector<double> alpha;  // 4-by-2; beta is all 1, so gamma = alpha
        bool passes;
    };
    const std::vector<Case> cases = {
        {"positive, NaN, negative, positive", {1, nan, -1, 2, 3, 1, 0.5, 2}, false},
        {"positive, NaN, positive, zero", {1, nan, 1, 0, 3, 1, 0.5, 0}, false},
        {"products of signed zeros", {1, 1, -0.0, 1, 1, 1, -0.0, 1}, false},
        {"NaN sums pass", {1, nan, 2, nan, 3, 1, 0.5, 1}, true},
        {"tiny positive sums pass", {1, 4.9e-324, 2, 1, 3, 0, 0.5, 1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> beta(8, 1.0);
        std::vector<double> gamma(8, 0.0), s(4, 0.0);
        EXPECT_EQ(hmm::posteriorPass(4, 2, c.alpha.data(), beta.data(), gamma.data(), s.data()), c.passes);
        for (int t = 0; t < 4; ++t) {
            // The leading 0.0 stands for the zero fill and matters for the signed zeros: -0.0 +
            // -0.0 is -0.0, but starting from 0.0 gives +0.0, and the bit patterns differ.
            EXPECT_EQ(bits({s[t]}), bits({(0.0 + c.alpha[t]) + c.alpha[t + 4]}));
            for (int j = 0; j < 2; ++j) {
                const double product = c.alpha[t + 4 * j];
                // After a failure even rows with a positive sum must keep their raw products,
                // which shows that no division started before the last row was judged.
                const double want = c.passes ? product / s[t] : product;
                EXPECT_EQ(bits({gamma[t + 4 * j]}), bits({want})) << "t=" << t << " j=" << j;
            }
        }
    }
}

}  // namespace
