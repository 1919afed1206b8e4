// Both log-domain Viterbi decoders, every variant against the plain loops: the
// paths and every backpointer, bit for bit.
#include <gtest/gtest.h>

#include <limits>

#include "api/drusket.h"
#include "api/quenmore.h"
#include "exactness.h"
#include "kernels_reference.h"

namespace {

using exactness::Regime;

struct Decoded {
    std::vector<std::int32_t> path, back;
    std::vector<double> pathD, backD;
};

template <class F>
Decoded multi(F f, const std::vector<double>& Q, const std::vector<double>& lnH, std::int32_t T, std::int32_t N,
              const std::vector<double>& ends) {
    Decoded d;
    d.path.assign(static_cast<std::size_t>(T), 0);
    d.back.assign(static_cast<std::size_t>(T * N), 0);
    std::vector<double> previous(N, 0.0), current(N, 0.0), candidate(N, 0.0);
    f(Q.data(), lnH.data(), T, N, ends.data(), static_cast<std::int32_t>(ends.size()), d.path.data(),
      previous.data(), current.data(), d.back.data(), candidate.data());
    return d;
}

template <class F>
Decoded single(F f, const std::vector<double>& Q, const std::vector<double>& lnqst, std::int32_t T, std::int32_t N) {
    Decoded d;
    d.pathD.assign(static_cast<std::size_t>(T), 0.0);
    d.backD.assign(static_cast<std::size_t>(T * N), 0.0);
    std::vector<double> previous(N, 0.0), current(N, 0.0), candidate(N, 0.0);
    f(Q.data(), lnqst.data(), T, N, d.pathD.data(), previous.data(), current.data(), d.backD.data(),
      candidate.data());
    return d;
}

// Log weights: the regimes' values, logs of them (ties, -Inf for zeros), or a
// coarse grid of integers that makes equal candidates common.
std::vector<double> logWeights(std::mt19937_64& rng, std::size_t n, Regime r, int form) {
    auto v = exactness::values(rng, n, r);
    for (auto& x : v) {
        if (form == 1) x = std::log(x);
        if (form == 2) x = std::floor(4.0 * x);
    }
    return v;
}

TEST(ViterbiExactness, EveryVariantMatchesThePlainLoopsBitForBit) {
    std::mt19937_64 rng(0x5eed0051);
    const auto variants = exactness::availableVariants(hmm::viterbiKernels);
    for (std::int32_t N = 1; N <= 70; ++N) {
        for (Regime regime : exactness::kRegimes) {
            for (int form = 0; form < 3; ++form) {
                const std::int32_t T = std::uniform_int_distribution<std::int32_t>(1, 100)(rng);
                const auto Q = logWeights(rng, static_cast<std::size_t>(N * N), regime, form);
                const auto lnH = logWeights(rng, static_cast<std::size_t>(T * N), regime, form);
                auto ends = exactness::randomEnds(rng, T);
                if (ends.size() > 1 && rng() % 4 == 0) ends.pop_back();
                const Decoded wantM = multi(reference::multiTrajectoryViterbi, Q, lnH, T, N, ends);
                const Decoded wantS = single(reference::singleTrajectoryViterbi, Q, lnH, T, N);
                // The tables serve the models the fast paths hold; wider ones take the plain
                // loops behind the dispatch (checked below).
                for (const hmm::ViterbiKernels* table : variants) {
                    if (N > hmm::kViterbiFastMaxStates) break;
                    SCOPED_TRACE(::testing::Message() << table->name << " N=" << N << " T=" << T << " "
                                                      << exactness::name(regime) << " form " << form);
                    const Decoded m = multi(table->multiTrajectoryViterbi, Q, lnH, T, N, ends);
                    EXPECT_EQ(wantM.path, m.path);
                    EXPECT_EQ(wantM.back, m.back);
                    const Decoded s = single(table->singleTrajectoryViterbi, Q, lnH, T, N);
                    EXPECT_TRUE(exactness::sameBits(wantS.pathD, s.pathD, "path"));
                    EXPECT_TRUE(exactness::sameBits(wantS.backD, s.backD, "back"));
                    if (::testing::Test::HasFailure()) return;
                }
                SCOPED_TRACE(::testing::Message() << "dispatched N=" << N);
                EXPECT_EQ(wantM.path, multi(hmm::multiTrajectoryViterbi, Q, lnH, T, N, ends).path);
                EXPECT_TRUE(exactness::sameBits(wantS.pathD, single(hmm::singleTrajectoryViterbi, Q, lnH, T, N).pathD,
                                                "path"));
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

// The fast paths' edges, on every variant whose table serves the size and through
// the dispatch: few rows, as the plain loops take N*N steps a row.
TEST(ViterbiExactness, FastPathBoundariesMatchThePlainLoops) {
    std::mt19937_64 rng(0x5eed0b0f);
    for (std::int32_t N : exactness::kBoundaryStates) {
        for (Regime regime : {Regime::Clean, Regime::Ties, Regime::Specials}) {
            const int form = regime == Regime::Ties ? 2 : 1;
            const std::int32_t T = 9;
            const auto Q = logWeights(rng, static_cast<std::size_t>(N * N), regime, form);
            const auto lnH = logWeights(rng, static_cast<std::size_t>(T * N), regime, form);
            const std::vector<double> ends = {2, 3, 9};
            const Decoded wantM = multi(reference::multiTrajectoryViterbi, Q, lnH, T, N, ends);
            const Decoded wantS = single(reference::singleTrajectoryViterbi, Q, lnH, T, N);
            for (const hmm::ViterbiKernels* table : exactness::availableVariants(hmm::viterbiKernels)) {
                if (!exactness::serves(table->variant, hmm::KernelGroup::Viterbi, N)) continue;
                SCOPED_TRACE(::testing::Message() << table->name << " N=" << N << " " << exactness::name(regime));
                const Decoded m = multi(table->multiTrajectoryViterbi, Q, lnH, T, N, ends);
                EXPECT_EQ(wantM.path, m.path);
                EXPECT_EQ(wantM.back, m.back);
                const Decoded s = single(table->singleTrajectoryViterbi, Q, lnH, T, N);
                EXPECT_TRUE(exactness::sameBits(wantS.pathD, s.pathD, "path"));
                EXPECT_TRUE(exactness::sameBits(wantS.backD, s.backD, "back"));
            }
            SCOPED_TRACE(::testing::Message() << "dispatched N=" << N << " " << exactness::name(regime));
            const Decoded m = multi(hmm::multiTrajectoryViterbi, Q, lnH, T, N, ends);
            EXPECT_EQ(wantM.path, m.path);
            EXPECT_EQ(wantM.back, m.back);
            const Decoded s = single(hmm::singleTrajectoryViterbi, Q, lnH, T, N);
            EXPECT_TRUE(exactness::sameBits(wantS.pathD, s.pathD, "path"));
            EXPECT_TRUE(exactness::sameBits(wantS.backD, s.backD, "back"));
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// The centring's finite test at its edge: +-DBL_MAX is a finite score and counts in
// the row's mean (a test of |x| < DBL_MAX would leave it out and shift the row).
// Rows [first 0; second third] under Q = 0: with +DBL_MAX the shifted row overflows
// into a tie of infinities in the second row; with -DBL_MAX the paths do not depend
// on the mean unless the second row is large enough to overflow after the true one.
TEST(ViterbiExactness, ScoresOfTheLargestMagnitudeAreFinite) {
    const double big = std::numeric_limits<double>::max();
    const std::vector<double> Q(4, 0.0), ends = {2};
    struct Case { double first, second, third; };
    for (const Case& c : {Case{big, 1e300, 2e300}, Case{-big, 1e300, 2e300}, Case{-big, 0.9 * big, big}}) {
        const std::vector<double> lnE = {c.first, c.second, 0.0, c.third};  // column-major
        const Decoded wantM = multi(reference::multiTrajectoryViterbi, Q, lnE, 2, 2, ends);
        const Decoded wantS = single(reference::singleTrajectoryViterbi, Q, lnE, 2, 2);
        for (const hmm::ViterbiKernels* table : exactness::availableVariants(hmm::viterbiKernels)) {
            SCOPED_TRACE(::testing::Message() << table->name << " rows [" << c.first << " 0; " << c.second << " "
                                              << c.third << "]");
            const Decoded m = multi(table->multiTrajectoryViterbi, Q, lnE, 2, 2, ends);
            EXPECT_EQ(wantM.path, m.path);
            EXPECT_EQ(wantM.back, m.back);
            const Decoded s = single(table->singleTrajectoryViterbi, Q, lnE, 2, 2);
            EXPECT_TRUE(exactness::sameBits(wantS.pathD, s.pathD, "path"));
            EXPECT_TRUE(exactness::sameBits(wantS.backD, s.backD, "back"));
        }
        SCOPED_TRACE(::testing::Message() << "dispatched, rows [" << c.first << " 0; " << c.second << " " << c.third
                                          << "]");
        EXPECT_EQ(wantM.path, multi(hmm::multiTrajectoryViterbi, Q, lnE, 2, 2, ends).path);
        EXPECT_TRUE(
            exactness::sameBits(wantS.pathD, single(hmm::singleTrajectoryViterbi, Q, lnE, 2, 2).pathD, "path"));
    }
}

}  // namespace
