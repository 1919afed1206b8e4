// The two log-domain Viterbi computations and their shared step, called directly
// (quenmore_core_test.cpp: what only the multi-trajectory one does).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "api/drusket.h"
#include "api/quenmore.h"
#include "brute_force.h"
#include "brute_force_viterbi.h"
#include "viterbi_calls.h"
#include "plain/viterbi_step.h"

namespace {

using viterbi_calls::multi;
using viterbi_calls::Multi;
using viterbi_calls::single;
using viterbi_calls::Single;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Column-major T-by-N from rows written out as in a listing.
std::vector<double> fromRows(const std::vector<std::vector<double>>& rows) {
    const std::size_t T = rows.size(), N = rows.empty() ? 0 : rows[0].size();
    std::vector<double> m(T * N);
    for (std::size_t t = 0; t < T; ++t) {
        for (std::size_t j = 0; j < N; ++j) {
            m[t + T * j] = rows[t][j];
        }
    }
    return m;
}

std::vector<int> asInts(const std::vector<std::int32_t>& p) { return std::vector<int>(p.begin(), p.end()); }
std::vector<int> asInts(const std::vector<double>& p) {
    std::vector<int> v;
    for (double x : p) {
        EXPECT_EQ(x, std::floor(x)) << "a state must be a whole number";
        v.push_back(static_cast<int>(x));
    }
    return v;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ViterbiStep, MeanDividesEachScoreByNBeforeAddingInAscendingOrder) {
    // A row on which the plausible reorderings of the mean round differently.
    const std::vector<double> x = {4.01, -4.69, -4.75};
    const double termByTerm = ((0.0 + x[0] / 3.0) + x[1] / 3.0) + x[2] / 3.0;
    const double sumThenDivide = ((x[0] + x[1]) + x[2]) / 3.0;
    const double byReciprocal = ((0.0 + x[0] * (1.0 / 3.0)) + x[1] * (1.0 / 3.0)) + x[2] * (1.0 / 3.0);
    const double descending = ((0.0 + x[2] / 3.0) + x[1] / 3.0) + x[0] / 3.0;
    ASSERT_NE(termByTerm, sumThenDivide);
    ASSERT_NE(termByTerm, byReciprocal);
    ASSERT_NE(termByTerm, descending);
    EXPECT_TRUE(sameBits(hmm::rowMean(x.data(), 1, 3), termByTerm));

    // Strided (a row of a column-major matrix) and in place give the same bits.
    const std::vector<double> strided = {4.01, 9, -4.69, 9, -4.75, 9};
    EXPECT_TRUE(sameBits(hmm::rowMean(strided.data(), 2, 3), termByTerm));
    std::vector<double> inPlace = x;
    hmm::centreRow(inPlace.data(), 1, 3, inPlace.data());
    for (int j = 0; j < 3; ++j) EXPECT_TRUE(sameBits(inPlace[j], x[j] - termByTerm)) << j;
}

template <typename Index>
void checkStep() {
    // Five target states, one behaviour each; previous(3) is large so that its
    // candidates are the ones to beat.
    const int T = 2, N = 5;
    const std::vector<double> previous = {0, 0, 0, 10, 0};
    const std::vector<std::vector<double>> columns = {
        {1, 2, 2, -8, 0},            // three-way tie at 2: lowest predecessor wins
        {nan, 5, 6, 7, 8},           // NaN candidate(0) is never replaced
        {0.5, nan, 1, nan, 0.75},    // NaN candidates elsewhere never win
        {-inf, -inf, -inf, -inf, -inf},  // no allowed step: score -Inf
        {0, 0, 0, -inf, 0.25},       // the step from the best state is forbidden
    };
    std::vector<double> Q;
    for (const auto& c : columns) Q.insert(Q.end(), c.begin(), c.end());
    const std::vector<double> lnE = {99, 0.5, 99, 0.5, 99, 0.5, 99, 0.5, 99, 0.5};  // row 1 used
    std::vector<double> current(N, 7.0), candidate(N, 0.0);
    std::vector<Index> back(T * N, static_cast<Index>(77));
    hmm::viterbiStep(Q.data(), lnE.data(), T, N, 1, previous.data(), current.data(), candidate.data(),
                     back.data());
    const std::vector<int> wantBack = {1, 0, 2, 0, 4};
    const std::vector<double> wantScore = {2.5, nan, 1.5, -inf, 0.75};
    for (int j = 0; j < N; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(back[1 + T * j], static_cast<Index>(wantBack[j]));
        EXPECT_EQ(back[0 + T * j], static_cast<Index>(77)) << "only row t is written";
        if (std::isnan(wantScore[j])) {
            EXPECT_TRUE(std::isnan(current[j]));
        } else {
            EXPECT_EQ(current[j], wantScore[j]);
        }
    }
}

TEST(ViterbiStep, StrictMaximumOverCandidatesForBothBackpointerTypes) {
    checkStep<std::int32_t>();
    checkStep<double>();
}

TEST(ViterbiStep, FirstLargestSkipsNaNAndKeepsTheLowestTie) {
    const std::vector<std::pair<std::vector<double>, int>> cases = {
        {{1, 3, 3, 2}, 1}, {{nan, 5, 6}, 0}, {{1, nan, 0.5}, 0}, {{-inf, -1e308, nan}, 1},
        {{-inf, -inf}, 0}, {{0, inf, inf}, 1}, {{4}, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(hmm::firstLargest(c.first.data(), static_cast<int>(c.first.size())), c.second);
    }
}

// Rows whose centring decides the result. The row mean takes the finite scores
// only, so -Inf (an impossible state) just loses and NaN never wins, while +Inf
// wins (every candidate through it is +Inf, and the lowest predecessor takes the
// tie). The decoders differ only in where they centre: quenmore compares the last
// row as computed, drusket centres it first. Q = 0 everywhere, so with finite rows
// every step comes from the previous row's best state; the path of `base` is
// 2 3 1 3. Cases without a path of their own must give the brute-force path.
TEST(ViterbiCentring, NonFiniteAndNearlyTiedRowsInBothDecoders) {
    const std::vector<std::vector<double>> base = {{0, 2, 1}, {1, 0, 3}, {2, 1, 0}, {0, 1, 3}};
    const double ulp1 = std::nextafter(1.0, 2.0);
    const std::vector<int> bruteForce;
    struct Case {
        const char* what;
        std::vector<std::vector<double>> rows;  // T-by-3; empty: base with one row replaced
        int row;
        std::vector<double> replacement;
        std::vector<int> quenmore, drusket;  // 1-based paths; empty: the brute-force path
    };
    const std::vector<Case> cases = {
        {"all finite", {}, -1, {}, bruteForce, bruteForce},
        {"-Inf in the first row", {}, 0, {-inf, 2, 1}, bruteForce, bruteForce},
        {"-Inf at the first row's winner", {}, 0, {0, -inf, 1}, bruteForce, bruteForce},
        {"-Inf in a middle row", {}, 1, {1, -inf, 3}, bruteForce, bruteForce},
        {"-Inf at a middle row's winner", {}, 2, {-inf, 1, 0}, bruteForce, bruteForce},
        {"two -Inf in a middle row", {}, 1, {-inf, 0, -inf}, bruteForce, bruteForce},
        {"-Inf in the last row", {}, 3, {-inf, 1, 3}, bruteForce, bruteForce},
        {"-Inf at the last row's winner", {}, 3, {0, 1, -inf}, bruteForce, bruteForce},
        {"one row holding -Inf", {{-inf, 0, 1}}, -1, {}, bruteForce, bruteForce},
        {"NaN in the first row, not at state 1", {}, 0, {0, nan, 1}, {3, 3, 1, 3}, {3, 3, 1, 3}},
        {"NaN in a middle row", {}, 1, {1, nan, 3}, {2, 3, 1, 3}, {2, 3, 1, 3}},
        {"NaN in the last row, not at state 1", {}, 3, {0, nan, 3}, {2, 3, 1, 3}, {2, 3, 1, 3}},
        // A NaN first candidate is never replaced: the whole next row is NaN.
        {"NaN in the last row at state 1", {}, 3, {nan, 1, 3}, {2, 3, 1, 1}, {2, 3, 1, 1}},
        {"NaN in a middle row at state 1", {}, 1, {nan, 0, 3}, {1, 1, 1, 1}, {1, 1, 1, 1}},
        // Every step into the +Inf state ties at +Inf (predecessor 1 wins), and every
        // later row follows it.
        {"+Inf in a middle row", {}, 2, {2, inf, 0}, {2, 1, 2, 1}, {2, 1, 2, 1}},
        {"both infinities in a middle row", {}, 1, {1, inf, -inf}, {1, 2, 1, 1}, {1, 2, 1, 1}},
        {"+Inf in the last row", {}, 3, {0, 1, inf}, {2, 3, 1, 3}, {2, 3, 1, 3}},
        {"one row holding +Inf", {{0, inf, 1}}, -1, {}, {2}, {2}},
        // No path is possible: every step ties at -Inf and the lowest states win.
        {"a middle row without a finite score", {}, 1, {-inf, -inf, -inf}, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {"a last row without a finite score", {}, 3, {-inf, nan, -inf}, {2, 3, 1, 1}, {2, 3, 1, 1}},
        // Centring makes the two close scores equal (both round to 3.33e16): the
        // lower state wins where the row is compared centred.
        {"one row, tie made by centring", {{-1e17, 1.0, ulp1}}, -1, {}, {3}, {2}},
        {"tie made by centring the previous row", {{-1e17, 1.0, ulp1}, {0, 0, 0}}, -1, {}, {2, 1}, {2, 1}},
        {"tie made by centring the last row", {{0, 0, 0}, {1, ulp1, -1e20}}, -1, {}, {1, 2}, {1, 1}},
    };
    const std::vector<double> Q(9, 0.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto rows = c.rows.empty() ? base : c.rows;
        if (c.row >= 0) rows[static_cast<std::size_t>(c.row)] = c.replacement;
        const int T = static_cast<int>(rows.size());
        const std::vector<double> lnE = fromRows(rows);
        std::vector<int> wantQ = c.quenmore, wantD = c.drusket;
        if (wantQ.empty() || wantD.empty()) {
            const oracle::BestPath best = oracle::bestPath(Q, lnE, T, 3, 0, T);
            ASSERT_GT(best.score - best.runnerUp, 1e-9L) << "the case must have one clear best path";
            std::vector<int> states;
            for (int s : best.states) states.push_back(s + 1);
            if (wantQ.empty()) wantQ = states;
            if (wantD.empty()) wantD = states;
        }
        EXPECT_EQ(asInts(multi(Q, lnE, T, 3, {static_cast<double>(T)}).path), wantQ);
        EXPECT_EQ(asInts(single(Q, lnE, T, 3).path), wantD);
    }
}

TEST(ViterbiCentring, MeanOfTheFiniteScoresOnlyDividedByN) {
    // The divisor stays N however many scores are finite; infinities and NaN are
    // passed over, and a row without a finite score has the mean 0.
    const std::vector<double> x = {4.01, -inf, -4.69, nan, -4.75, inf};
    const double finiteTerms = ((0.0 + x[0] / 6.0) + x[2] / 6.0) + x[4] / 6.0;
    EXPECT_TRUE(sameBits(hmm::rowMean(x.data(), 1, 6), finiteTerms));
    for (const std::vector<double>& none : {std::vector<double>{-inf, -inf}, {nan, inf, -inf}}) {
        EXPECT_TRUE(sameBits(hmm::rowMean(none.data(), 1, static_cast<int>(none.size())), 0.0));
    }
    std::vector<double> centred(6);
    hmm::centreRow(x.data(), 1, 6, centred.data());
    for (int j = 0; j < 6; ++j) {
        const double want = x[j] - finiteTerms;
        EXPECT_TRUE(sameBits(centred[j], want) || (std::isnan(want) && std::isnan(centred[j]))) << j;
    }
}

TEST(ViterbiCentring, ImpossibleStateStaysInsideItsTrajectory) {
    // Emissions that only some states can give, in the first, a middle and the last
    // row of trajectories side by side: each decodes to its own best path.
    const std::vector<std::vector<double>> rows = {{0, 2, 1}, {1, 0, 3},   // trajectory 0
                                                   {0, 2, 1}, {1, -inf, 3}, {2, 1, 0},  // 1
                                                   {-inf, 2, -inf}, {-inf, 0, 3}};  // 2
    const std::vector<double> Q = {0, -1, -inf, -2, 0, -1.5, -inf, -0.5, 0};  // no step between states 1 and 3
    const std::vector<double> lnE = fromRows(rows);
    const std::vector<double> ends = {2, 5, 7};
    const Multi r = multi(Q, lnE, 7, 3, ends);
    int s = 0;
    for (double e : ends) {
        const oracle::BestPath want = oracle::bestPath(Q, lnE, 7, 3, s, static_cast<int>(e));
        ASSERT_GT(want.score - want.runnerUp, 1e-9L);
        for (int t = s; t < e; ++t) EXPECT_EQ(r.path[t], want.states[t - s] + 1) << "row " << t;
        s = static_cast<int>(e);
    }
}

// Models with structural zeros: about a third of the transition and emission
// probabilities 0 (log -Inf), one path always possible.
TEST(ViterbiCores, ModelsWithZeroProbabilitiesDecodeToTheBestPath) {
    std::mt19937_64 rng(20270102);
    std::bernoulli_distribution zero(1.0 / 3.0);
    for (int N = 1; N <= 4; ++N) {
        // Models are drawn until 30 have one possible path that clearly wins.
        int decoded = 0;
        for (int draw = 0; decoded < 30; ++draw) {
            ASSERT_LT(draw, 1000) << "the draws give almost no decodable model";
            const int T = 1 + static_cast<int>(rng() % 6);
            auto Q = oracle::uniformValues(rng, static_cast<std::size_t>(N * N), -4.0, 0.0);
            auto lnE = oracle::uniformValues(rng, static_cast<std::size_t>(T * N), -6.0, 1.0);
            for (double& q : Q) q = zero(rng) ? -inf : q;
            for (double& e : lnE) e = zero(rng) ? -inf : e;
            const oracle::BestPath want = oracle::bestPath(Q, lnE, T, N, 0, T);
            if (!std::isfinite(static_cast<double>(want.score))) continue;  // no path possible
            if (N > 1 && want.score - want.runnerUp <= 1e-9L) continue;     // near tie
            ++decoded;
            SCOPED_TRACE(::testing::Message() << "N=" << N << " T=" << T << " draw " << draw);
            const Multi m = multi(Q, lnE, T, N, {static_cast<double>(T)});
            const Single d = single(Q, lnE, T, N);
            for (int t = 0; t < T; ++t) {
                EXPECT_EQ(m.path[t], want.states[t] + 1) << "row " << t;
                EXPECT_EQ(d.path[t], want.states[t] + 1.0) << "row " << t;
            }
        }
    }
}

TEST(ViterbiCores, PathsAreTheBestOverAllStatePaths) {
    std::mt19937_64 rng(31337);
    for (int N = 1; N <= 4; ++N) {
        for (const std::vector<int>& ends : {std::vector<int>{6}, {1, 6}, {2, 3, 6}, {4, 5}, {1, 2, 3, 4, 5, 6}}) {
            const int T = 6;
            const auto Q = oracle::uniformValues(rng, static_cast<std::size_t>(N * N), -4.0, 0.0);
            const auto lnH = oracle::uniformValues(rng, static_cast<std::size_t>(T * N), -6.0, 1.0);
            SCOPED_TRACE(::testing::Message() << "N=" << N << " K=" << ends.size() << " last=" << ends.back());
            const Multi m = multi(Q, lnH, T, N, std::vector<double>(ends.begin(), ends.end()));
            int s = 0;
            for (int e : ends) {
                const oracle::BestPath want = oracle::bestPath(Q, lnH, T, N, s, e);
                ASSERT_TRUE(N == 1 || want.score - want.runnerUp > 1e-9L) << "pick another seed: near tie";
                for (int t = s; t < e; ++t) EXPECT_EQ(m.path[t], want.states[t - s] + 1) << "row " << t;
                s = e;
            }
            for (int t = s; t < T; ++t) EXPECT_EQ(m.path[t], 1) << "row " << t << " is in no trajectory";

            const oracle::BestPath whole = oracle::bestPath(Q, lnH, T, N, 0, T);
            ASSERT_TRUE(N == 1 || whole.score - whole.runnerUp > 1e-9L) << "pick another seed: near tie";
            const Single d = single(Q, lnH, T, N);
            for (int t = 0; t < T; ++t) EXPECT_EQ(d.path[t], whole.states[t] + 1.0) << "row " << t;
        }
    }
}

TEST(ViterbiCores, SameStepArithmeticOnlyTheLastCentringDiffers) {
    // With finite scores the two decoders centre every previous row identically, so
    // their backpointers agree bit for bit; drusket's final scores are quenmore's
    // final scores centred.
    std::mt19937_64 rng(8);
    const int T = 50, N = 5;
    const auto Q = oracle::uniformValues(rng, N * N, -3.0, 0.0);
    const auto lnH = oracle::uniformValues(rng, T * N, -30.0, 5.0);
    const Multi m = multi(Q, lnH, T, N, {static_cast<double>(T)});
    const Single d = single(Q, lnH, T, N);
    for (int t = 1; t < T; ++t) {
        for (int j = 0; j < N; ++j) ASSERT_EQ(static_cast<double>(m.back[t + T * j]), d.back[t + T * j]);
    }
    std::vector<double> centred(N);
    hmm::centreRow(m.current.data(), 1, N, centred.data());
    for (int j = 0; j < N; ++j) EXPECT_TRUE(sameBits(centred[j], d.current[j])) << j;
    EXPECT_EQ(asInts(m.path), asInts(d.path));
}

TEST(ViterbiCores, OneStateGivesOnesAndAnEmptyTraceWritesNothing) {
    const std::vector<double> Q = {-0.3};
    const std::vector<double> lnE = {-1, nan, inf, -inf, 2};
    EXPECT_EQ(asInts(multi(Q, lnE, 5, 1, {2, 5}).path), (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_EQ(asInts(single(Q, lnE, 5, 1).path), (std::vector<int>{1, 1, 1, 1, 1}));
    // T = 0: no row is read and no buffer written (the sanitizer sees any access).
    const std::vector<double> Q3(9, 0.0);
    EXPECT_TRUE(single(Q3, {}, 0, 3).path.empty());
}

}  // namespace
