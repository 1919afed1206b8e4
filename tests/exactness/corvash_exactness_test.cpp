// Every variant of the multi-trajectory forward-backward against the plain loops,
// bit for bit.
#include <gtest/gtest.h>

#include "api/corvash.h"
#include "corvash_reference.h"
#include "exactness.h"

namespace {

using exactness::Regime;

struct Outputs {
    double L = 0.0;
    std::vector<double> counts, gamma, alpha, beta;
};

using Entry = void (*)(const double*, const double*, std::int32_t, std::int32_t, const double*,
                       std::int32_t, bool, bool, double*, double*, double*, double*, double*, double*);

Outputs run(Entry f, const std::vector<double>& Q, const std::vector<double>& H, std::int32_t T,
            std::int32_t N, const std::vector<double>& ends, int nlhs) {
    Outputs o;
    o.counts.assign(static_cast<std::size_t>(N * N), 0.0);
    o.gamma.assign(static_cast<std::size_t>(T * N), 0.0);
    o.alpha.assign(static_cast<std::size_t>(T * N), 0.0);
    o.beta.assign(static_cast<std::size_t>(T * N), 0.0);
    std::vector<double> xi(static_cast<std::size_t>(N * N), 0.0);
    f(Q.data(), H.data(), T, N, ends.data(), static_cast<std::int32_t>(ends.size()), nlhs >= 2, nlhs == 3,
      &o.L, o.counts.data(), o.gamma.data(), o.alpha.data(), o.beta.data(), xi.data());
    return o;
}

void expectSame(const Outputs& want, const Outputs& got, int nlhs) {
    EXPECT_TRUE(exactness::same(want.L, got.L)) << "L: want " << want.L << ", got " << got.L;
    EXPECT_TRUE(exactness::sameBits(want.alpha, got.alpha, "alpha"));
    if (nlhs >= 2) {
        EXPECT_TRUE(exactness::sameBits(want.counts, got.counts, "counts"));
        EXPECT_TRUE(exactness::sameBits(want.beta, got.beta, "beta"));
    }
    if (nlhs == 3) {
        EXPECT_TRUE(exactness::sameBits(want.gamma, got.gamma, "gamma"));
    }
}

// N from 1 to 70 covers every remainder of every vector width, and groups of
// blocks beyond four; the random splits give trajectories of 1 to 90 rows, so
// the counting pass sees full and partial groups of rows.
TEST(CorvashExactness, EveryVariantMatchesThePlainLoopsBitForBit) {
    const auto variants = exactness::availableVariants(hmm::multiTrajectoryKernels);
    ASSERT_FALSE(variants.empty());
    std::mt19937_64 rng(0x5eed0005);
    for (std::int32_t N = 1; N <= 70; ++N) {
        for (Regime regime : exactness::kRegimes) {
            const std::int32_t T = std::uniform_int_distribution<std::int32_t>(1, 160)(rng);
            const auto Q = exactness::values(rng, static_cast<std::size_t>(N * N), regime);
            const auto H = exactness::values(rng, static_cast<std::size_t>(T * N), regime);
            auto ends = exactness::randomEnds(rng, T);
            const int nlhs = 1 + static_cast<int>(rng() % 3);
            // Now and then the last rows stay uncovered (their posteriors are NaN).
            if (ends.size() > 1 && rng() % 4 == 0) ends.pop_back();
            const Outputs want = run(reference::multiTrajectoryForwardBackward, Q, H, T, N, ends, nlhs);
            for (const hmm::MultiTrajectoryKernels* table : variants) {
                SCOPED_TRACE(::testing::Message() << table->name << " N=" << N << " T=" << T << " K="
                                                  << ends.size() << " nlhs=" << nlhs << " "
                                                  << exactness::name(regime));
                expectSame(want, run(table->multiTrajectoryForwardBackward, Q, H, T, N, ends, nlhs), nlhs);
                if (::testing::Test::HasFailure()) return;
            }
            SCOPED_TRACE(::testing::Message() << "dispatched N=" << N << " " << exactness::name(regime));
            expectSame(want, run(hmm::multiTrajectoryForwardBackward, Q, H, T, N, ends, nlhs), nlhs);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// The fast paths' edges, on every variant whose table serves the size and through
// the dispatch: few rows, as the plain loops take N*N steps a row.
TEST(CorvashExactness, FastPathBoundariesMatchThePlainLoops) {
    std::mt19937_64 rng(0x5eed0b0d);
    for (std::int32_t N : exactness::kBoundaryStates) {
        for (Regime regime : {Regime::Clean, Regime::Rare, Regime::Specials}) {
            const std::int32_t T = 11;
            const auto Q = exactness::values(rng, static_cast<std::size_t>(N * N), regime);
            const auto H = exactness::values(rng, static_cast<std::size_t>(T * N), regime);
            const std::vector<double> ends = {1, 5, 11};
            for (int nlhs : {1, 3}) {
                const Outputs want = run(reference::multiTrajectoryForwardBackward, Q, H, T, N, ends, nlhs);
                for (const hmm::MultiTrajectoryKernels* table :
                     exactness::availableVariants(hmm::multiTrajectoryKernels)) {
                    if (!exactness::serves(table->variant, hmm::KernelGroup::MultiTrajectory, N)) continue;
                    SCOPED_TRACE(::testing::Message() << table->name << " N=" << N << " nlhs=" << nlhs << " "
                                                      << exactness::name(regime));
                    expectSame(want, run(table->multiTrajectoryForwardBackward, Q, H, T, N, ends, nlhs), nlhs);
                }
                SCOPED_TRACE(::testing::Message() << "dispatched N=" << N << " nlhs=" << nlhs);
                expectSame(want, run(hmm::multiTrajectoryForwardBackward, Q, H, T, N, ends, nlhs), nlhs);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

// One long trajectory, many equal ones, and uneven ones of 2048 and 2049 rows
// next to short ones, with one, two and three outputs: the interleaved recursions
// run far past every remainder, and the small models' paths that run pairs of
// trajectories of at most 2048 rows side by side (log-likelihood only, and with
// the counts too at up to 256 bits) see pairs of unequal lengths, pairs of one
// row, and trajectories too long to be paired.
TEST(CorvashExactness, LongAndManyTrajectoriesOnEveryVariant) {
    std::mt19937_64 rng(77);
    for (std::int32_t N : {2, 3, 4, 9, 16, 33}) {
        const std::int32_t T = 6200;
        const auto Q = exactness::values(rng, static_cast<std::size_t>(N * N), Regime::Clean);
        // Rare values (zeros, extremes) and clean ones: with clean values L stays
        // finite, so any change in the order of its terms shows in its bits.
        const auto Hrare = exactness::values(rng, static_cast<std::size_t>(T * N), Regime::Rare);
        const auto Hclean = exactness::values(rng, static_cast<std::size_t>(T * N), Regime::Clean);
        std::vector<double> many;
        for (std::int32_t e = 37; e <= T; e += 37) many.push_back(e);
        many.push_back(T);
        const std::vector<double> uneven = {2048, 4097, 4098, 6146, 6147, 6200};
        for (const auto& ends : {std::vector<double>{static_cast<double>(T)}, many, uneven}) {
            for (const std::vector<double>* H : {&Hrare, &Hclean}) {
                for (int nlhs : {1, 2, 3}) {
                    const Outputs want = run(reference::multiTrajectoryForwardBackward, Q, *H, T, N, ends, nlhs);
                    for (const hmm::MultiTrajectoryKernels* table :
                         exactness::availableVariants(hmm::multiTrajectoryKernels)) {
                        SCOPED_TRACE(::testing::Message() << table->name << " N=" << N << " K=" << ends.size()
                                                          << " nlhs=" << nlhs << (H == &Hclean ? " clean" : " rare"));
                        expectSame(want, run(table->multiTrajectoryForwardBackward, Q, *H, T, N, ends, nlhs), nlhs);
                    }
                }
            }
        }
    }
}

// Posterior sums below the exact division's range inside a long trajectory: every
// even row's emissions allow state 0 alone and every odd row's state 1 alone, and
// state 0 moves to state 1 with probability 1e-200, so each even row's alpha is all
// on state 0 and its beta almost none (their products sum to about 1e-200), while
// odd rows' sums stay ordinary: the count pass's blocks of rows divide those
// posteriors by true division.
TEST(CorvashExactness, PosteriorSumsOutOfTheExactRangeOnEveryVariant) {
    const std::int32_t N = 4, T = 64;
    std::vector<double> Q(N * N, 0.25);
    Q[0 + N * 1] = 1e-200;
    std::vector<double> H(static_cast<std::size_t>(T * N), 0.0);
    for (std::int32_t t = 0; t < T; ++t) H[t + T * (t % 2)] = 1.0;
    const std::vector<double> ends = {static_cast<double>(T)};
    const Outputs want = run(reference::multiTrajectoryForwardBackward, Q, H, T, N, ends, 3);
    for (const hmm::MultiTrajectoryKernels* table : exactness::availableVariants(hmm::multiTrajectoryKernels)) {
        SCOPED_TRACE(table->name);
        expectSame(want, run(table->multiTrajectoryForwardBackward, Q, H, T, N, ends, 3), 3);
    }
}

// The machine these tests run on is expected to offer what the build compiled;
// report which variants were exercised, and that the dispatch picks the widest of
// them for a model wider than the half-width tables'.
TEST(CorvashExactness, DispatchPicksTheWidestAvailableVariant) {
    const auto variants = exactness::availableVariants(hmm::multiTrajectoryKernels);
    std::string names;
    for (const auto* t : variants) names += std::string(" ") + t->name;
    std::cout << "variants exercised:" << names << "\n";
    EXPECT_EQ(variants.front()->variant, hmm::Variant::Plain);
    EXPECT_EQ(&hmm::multiTrajectoryKernelsFor(8, hmm::cpuFeatures()), variants.back());
}

}  // namespace
