// The lane layout of the multi-trajectory kernels (one trajectory per vector lane)
// on every variant against the plain loops, bit for bit: the ways lanes end,
// refill and idle, for every model size the lanes take and the first they do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "api/corvash.h"
#include "api/quenmore.h"
#include "corvash_reference.h"
#include "exactness.h"
#include "kernels_reference.h"

namespace {

using exactness::Regime;

// Trajectory lengths to ends.
std::vector<double> endsOf(const std::vector<std::int32_t>& lengths) {
    std::vector<double> ends;
    std::int32_t e = 0;
    // The running sum after each addition is the end, so lengths 3, 1, 2 give 3, 4, 6. Read as a
    // 1-based row it is a trajectory's last, read as a 0-based one it is the next trajectory's
    // first.
    for (std::int32_t n : lengths) ends.push_back(e += n);
    return ends;
}

// The tests take T as the last end plus the uncovered rows, so lengths must hold at least one
// trajectory.
struct Layout {
    std::string name;
    std::vector<std::int32_t> lengths;
    std::int32_t uncovered;  // rows after the last end
};

// Lengths that make lanes end together, at random, after one row, in numbers about
// each vector width (2, 4, 8 lanes, in two groups), and one lane run on alone.
std::vector<Layout> layouts(std::mt19937_64& rng) {
    // The draws here come from the test's own generator before any matrix is drawn, so adding or
    // reordering a layout changes all the values that follow.
    std::vector<Layout> out;
    out.push_back({"equal", std::vector<std::int32_t>(40, 37), 0});
    {
        std::vector<std::int32_t> l(12);
        for (auto& n : l) n = std::uniform_int_distribution<std::int32_t>(1, 3000)(rng);
        // Both extremes are set by hand, as twelve random draws would seldom hit them, and the
        // shuffle then moves them to arbitrary places in the order.
        l[3] = 1;
        l[7] = 3000;
        std::shuffle(l.begin(), l.end(), rng);
        out.push_back({"ragged 1..3000", l, 0});
    }
    // No trajectory here has a transition, and the two rows after the last end make T 52 for 50
    // ends.
    out.push_back({"one-row", std::vector<std::int32_t>(50, 1), 2});
    {
        std::vector<std::int32_t> l(70);
        for (auto& n : l) n = std::uniform_int_distribution<std::int32_t>(1, 3)(rng);
        out.push_back({"one to three rows", l, 0});
    }
    for (std::int32_t K : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33}) {
        std::vector<std::int32_t> l(static_cast<std::size_t>(K));
        for (auto& n : l) n = std::uniform_int_distribution<std::int32_t>(5, 40)(rng);
        // K = 3, 9, 15 and 33 get one row that belongs to no trajectory.
        out.push_back({"K=" + std::to_string(K), l, K % 3 == 0 ? 1 : 0});
    }
    {
        std::vector<std::int32_t> l(60);
        for (auto& n : l) n = std::uniform_int_distribution<std::int32_t>(3, 12)(rng);
        // The other 59 trajectories have at most 59 * 12 = 708 rows together, so this one outlasts
        // them however they are spread over the lanes.
        l[20] = 2500;
        out.push_back({"one long among short", l, 0});
    }
    return out;
}

struct Outputs {
    double L = 0.0;
    std::vector<double> counts, gamma, alpha, beta;
};

// Every output starts at zero, so entries a kernel leaves alone compare equal between two runs and
// a stray write shows up as a difference.
Outputs runCorvash(hmm::MultiTrajectoryFn* f, const std::vector<double>& Q, const std::vector<double>& H,
                   std::int32_t T, std::int32_t N, const std::vector<double>& ends, int nlhs) {
    Outputs o;
    o.counts.assign(static_cast<std::size_t>(N * N), 0.0);
    o.gamma.assign(static_cast<std::size_t>(T) * N, 0.0);
    o.alpha.assign(static_cast<std::size_t>(T) * N, 0.0);
    o.beta.assign(static_cast<std::size_t>(T) * N, 0.0);
    // Working space for the call, dropped afterwards and so not compared.
    std::vector<double> xi(static_cast<std::size_t>(N * N), 0.0);
    // nlhs turns into two flags: 1 asks for L alone, 2 adds the counts, 3 adds gamma as well.
    f(Q.data(), H.data(), T, N, ends.data(), static_cast<std::int32_t>(ends.size()), nlhs >= 2, nlhs == 3, &o.L,
      o.counts.data(), o.gamma.data(), o.alpha.data(), o.beta.data(), xi.data());
    return o;
}

// The results and the scratch alpha and beta (which the plain loops leave zero
// without the counts).
void expectSame(const Outputs& want, const Outputs& got, int nlhs) {
    // Compared by bits and not with ==, so that two NaNs agree and +0 differs from -0.
    EXPECT_TRUE(exactness::same(want.L, got.L)) << "L: want " << want.L << ", got " << got.L;
    EXPECT_TRUE(exactness::sameBits(want.alpha, got.alpha, "alpha"));
    EXPECT_TRUE(exactness::sameBits(want.beta, got.beta, "beta"));
    if (nlhs >= 2) {
        EXPECT_TRUE(exactness::sameBits(want.counts, got.counts, "counts"));
    }
    if (nlhs == 3) {
        EXPECT_TRUE(exactness::sameBits(want.gamma, got.gamma, "gamma"));
    }
}

// Emission rows of zeros (a row no state can emit: 0/0 from there on) and of one
// possible state, beside the regimes' values.
void impossibleRows(std::mt19937_64& rng, std::vector<double>& H, std::int32_t T, std::int32_t N, double zero) {
    for (std::int32_t t = 0; t < T; ++t) {
        // One row in 64 on average becomes all zero and another one in 64 keeps only state 0. The
        // caller passes what zero means for its matrix: 0.0 for probabilities, minus infinity for
        // logs.
        const auto u = rng() % 64;
        if (u == 0) {
            for (std::int32_t j = 0; j < N; ++j) H[t + static_cast<std::size_t>(T) * j] = zero;
        } else if (u == 1) {
            // State 0 keeps its drawn value, which may itself be zero in the sparse regime. With N
            // = 1 the loop is empty and the row stays as it was.
            for (std::int32_t j = 1; j < N; ++j) H[t + static_cast<std::size_t>(T) * j] = zero;
        }
    }
}

// The plain loops give the expected outputs once per input and nlhs; each variant's lanes and then
// the dispatched entry must reproduce them from the same Q, H and ends.
TEST(LanesExactness, ForwardBackwardLanesMatchThePlainLoops) {
    std::mt19937_64 rng(0x1a7e5);
    const auto variants = exactness::availableVariants(hmm::multiTrajectoryKernels);
    const auto all = layouts(rng);
    for (std::int32_t N = 1; N <= 9; ++N) {
        for (const Layout& layout : all) {
            for (Regime regime : {Regime::Clean, Regime::Sparse, Regime::Specials}) {
                const auto ends = endsOf(layout.lengths);
                const std::int32_t T = static_cast<std::int32_t>(ends.back()) + layout.uncovered;
                const auto Q = exactness::values(rng, static_cast<std::size_t>(N * N), regime);
                auto H = exactness::values(rng, static_cast<std::size_t>(T) * N, regime);
                if (regime == Regime::Sparse) impossibleRows(rng, H, T, N, 0.0);
                for (int nlhs = 1; nlhs <= 3; ++nlhs) {
                    const Outputs want = runCorvash(reference::multiTrajectoryForwardBackward, Q, H, T, N, ends, nlhs);
                    for (const hmm::MultiTrajectoryKernels* table : variants) {
                        SCOPED_TRACE(::testing::Message() << table->name << " lanes N=" << N << " " << layout.name
                                                          << " nlhs=" << nlhs << " " << exactness::name(regime));
                        expectSame(want, runCorvash(table->multiTrajectoryLanes, Q, H, T, N, ends, nlhs), nlhs);
                        // The helper's EXPECT checks do not stop the test by themselves; leaving
                        // at the first mismatch keeps the trace to a single case.
                        if (::testing::Test::HasFailure()) return;
                    }
                    SCOPED_TRACE(::testing::Message() << "dispatched N=" << N << " " << layout.name);
                    expectSame(want, runCorvash(hmm::multiTrajectoryForwardBackward, Q, H, T, N, ends, nlhs), nlhs);
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
    }
}

// The path alone: the backpointer matrix is scratch, which the lanes do not write.
struct Decoded {
    std::vector<std::int32_t> path, back;
};

Decoded runQuenmore(hmm::MultiViterbiFn* f, const std::vector<double>& Q, const std::vector<double>& lnH,
                    std::int32_t T, std::int32_t N, const std::vector<double>& ends) {
    Decoded d;
    // The zeros matter for rows after the last end: the plain decoder sets no state there but adds
    // 1 to all T entries, so those rows must come out as 1 from the lanes too.
    d.path.assign(static_cast<std::size_t>(T), 0);
    d.back.assign(static_cast<std::size_t>(T) * N, 0);
    std::vector<double> previous(N, 0.0), current(N, 0.0), candidate(N, 0.0);
    f(Q.data(), lnH.data(), T, N, ends.data(), static_cast<std::int32_t>(ends.size()), d.path.data(),
      previous.data(), current.data(), d.back.data(), candidate.data());
    return d;
}

// Log weights: logs of the regimes' values (-Inf for impossible states and steps,
// NaN and +Inf among the specials), or a coarse grid that makes ties common.
std::vector<double> logWeights(std::mt19937_64& rng, std::size_t n, Regime r, bool grid) {
    auto v = exactness::values(rng, n, r);
    // The grid maps 0.6 and 0.7 both to 2, as floor(2.4) and floor(2.8), so path scores become
    // sums of small integers that often tie exactly. Without it, a zero turns into minus infinity
    // and a negative special into NaN.
    for (auto& x : v) x = grid ? std::floor(4.0 * x) : std::log(x);
    return v;
}

// Equal scores must be resolved as the plain decoder does, which takes the first largest state in
// a trajectory's last row; the ties regime and the grid are there to make such choices frequent.
TEST(LanesExactness, ViterbiLanesMatchThePlainLoops) {
    std::mt19937_64 rng(0x1a7e6);
    const auto variants = exactness::availableVariants(hmm::viterbiKernels);
    const auto all = layouts(rng);
    for (std::int32_t N = 1; N <= 9; ++N) {
        for (const Layout& layout : all) {
            for (Regime regime : {Regime::Clean, Regime::Sparse, Regime::Ties, Regime::Specials}) {
                for (bool grid : {false, true}) {
                    const auto ends = endsOf(layout.lengths);
                    const std::int32_t T = static_cast<std::int32_t>(ends.back()) + layout.uncovered;
                    const auto Q = logWeights(rng, static_cast<std::size_t>(N * N), regime, grid);
                    auto lnH = logWeights(rng, static_cast<std::size_t>(T) * N, regime, grid);
                    // Minus infinity is the log of a zero emission, and it is put in on the grid
                    // as well, where the drawn values would otherwise all be finite.
                    if (regime == Regime::Sparse) impossibleRows(rng, lnH, T, N, -HUGE_VAL);
                    const Decoded want = runQuenmore(reference::multiTrajectoryViterbi, Q, lnH, T, N, ends);
                    for (const hmm::ViterbiKernels* table : variants) {
                        SCOPED_TRACE(::testing::Message() << table->name << " lanes N=" << N << " " << layout.name
                                                          << " " << exactness::name(regime) << (grid ? " grid" : ""));
                        const Decoded got = runQuenmore(table->multiTrajectoryViterbiLanes, Q, lnH, T, N, ends);
                        // Paths are integers, so plain equality is exact; back is left out of the
                        // comparison.
                        EXPECT_EQ(want.path, got.path);
                        if (::testing::Test::HasFailure()) return;
                    }
                    SCOPED_TRACE(::testing::Message() << "dispatched N=" << N << " " << layout.name);
                    // The public entry gets the same inputs as the direct calls, so a mismatch
                    // only here points to the dispatch or the path it chose for this N.
                    const Decoded got = runQuenmore(hmm::multiTrajectoryViterbi, Q, lnH, T, N, ends);
                    EXPECT_EQ(want.path, got.path);
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
    }
}

}  // namespace
