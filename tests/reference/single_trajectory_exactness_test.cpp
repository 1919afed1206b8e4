// The single-trajectory forward-backward (pelmoria) and the transition counts
// (tilbery), every variant against the plain loops, bit for bit.
#include <gtest/gtest.h>

#include "exactness.h"
#include "kernels_reference.h"
#include "pelmoria.h"
#include "transition_counts.h"

namespace {

using exactness::Regime;

// The arrays written by the two passes and the posterior step, together with the verdict of the
// latter, so that one call can be compared with another as a whole.
struct Passes {
    std::vector<double> Qtrans, ca, alpha, cb, beta, gamma, s;
    bool posteriorsOk = false;
};

// Calls fb before pp, since pp reads the alpha and beta that fb fills. Every buffer starts at
// zero, so elements a kernel leaves unwritten are equal on both sides and a stray write by one
// side shows up. The template accepts the reference functions, the table entries and the
// dispatched functions alike.
template <class FB, class PP>
Passes run(FB fb, PP pp, const std::vector<double>& Q, const std::vector<double>& qst, std::int32_t T,
           std::int32_t N) {
    Passes p;
    p.Qtrans.assign(static_cast<std::size_t>(N * N), 0.0);
    p.ca.assign(static_cast<std::size_t>(T), 0.0);
    p.cb = p.ca;
    p.s = p.ca;
    p.alpha.assign(static_cast<std::size_t>(T * N), 0.0);
    p.beta = p.alpha;
    p.gamma = p.alpha;
    fb(T, N, Q.data(), qst.data(), p.Qtrans.data(), p.ca.data(), p.alpha.data(), p.cb.data(), p.beta.data());
    p.posteriorsOk = pp(T, N, p.alpha.data(), p.beta.data(), p.gamma.data(), p.s.data());
    return p;
}

// Uses EXPECT throughout, so one run lists every array that differs, which helps to tell a fault
// in the passes from one in the posteriors. The verdict is compared too, as a failed check is a
// legitimate outcome that both sides must share.
void expectSame(const Passes& want, const Passes& got) {
    EXPECT_TRUE(exactness::sameBits(want.Qtrans, got.Qtrans, "Qtrans"));
    EXPECT_TRUE(exactness::sameBits(want.ca, got.ca, "ca"));
    EXPECT_TRUE(exactness::sameBits(want.alpha, got.alpha, "alpha"));
    EXPECT_TRUE(exactness::sameBits(want.cb, got.cb, "cb"));
    EXPECT_TRUE(exactness::sameBits(want.beta, got.beta, "beta"));
    EXPECT_EQ(want.posteriorsOk, got.posteriorsOk);
    EXPECT_TRUE(exactness::sameBits(want.s, got.s, "s"));
    EXPECT_TRUE(exactness::sameBits(want.gamma, got.gamma, "gamma"));  // undivided after a failed check
}

// Takes alpha and beta from p and returns only the counts; block is work space. Note that qst
// comes before Q here, the reverse of run, and that both have the same type, so the compiler would
// not notice a swap.
std::vector<double> counts(void (*f)(const double*, const double*, const double*, const double*, std::int32_t,
                                     std::int32_t, double*, double*),
                           const Passes& p, const std::vector<double>& qst, const std::vector<double>& Q,
                           std::int32_t T, std::int32_t N) {
    std::vector<double> c(static_cast<std::size_t>(N * N), 0.0), block(c.size(), 0.0);
    f(p.alpha.data(), p.beta.data(), qst.data(), Q.data(), T, N, c.data(), block.data());
    return c;
}

TEST(SingleTrajectoryExactness, EveryVariantMatchesThePlainLoopsBitForBit) {
    const auto variants = exactness::availableVariants(hmm::singleTrajectoryKernels);
    // The seed is fixed, so a failure repeats. T, Q and qst are drawn from one generator in
    // sequence; adding or moving a draw changes all later cases.
    std::mt19937_64 rng(0x5eed0031);
    // Going through every N up to 70 covers the leftover elements after whole vectors: with four
    // lanes, N = 13 leaves one and N = 15 leaves three.
    for (std::int32_t N = 1; N <= 70; ++N) {
        for (Regime regime : exactness::kRegimes) {
            const std::int32_t T = std::uniform_int_distribution<std::int32_t>(1, 120)(rng);
            const auto Q = exactness::values(rng, static_cast<std::size_t>(N * N), regime);
            const auto qst = exactness::values(rng, static_cast<std::size_t>(T * N), regime);
            const Passes want = run(reference::forwardBackwardPasses, reference::posteriorPass, Q, qst, T, N);
            const auto wantCounts = counts(reference::accumulateTransitionCountsPlain, want, qst, Q, T, N);
            for (const hmm::SingleTrajectoryKernels* table : variants) {
                SCOPED_TRACE(::testing::Message() << table->name << " N=" << N << " T=" << T << " "
                                                  << exactness::name(regime));
                expectSame(want, run(table->forwardBackwardPasses, table->posteriorPass, Q, qst, T, N));
                // The counts from the same (oracle) forward and backward variables.
                EXPECT_TRUE(exactness::sameBits(
                    wantCounts, counts(table->accumulateTransitionCounts, want, qst, Q, T, N), "counts"));
                // Stops at the first failing case, because one fault would otherwise be reported
                // again for many sizes and regimes.
                if (::testing::Test::HasFailure()) return;
            }
            SCOPED_TRACE(::testing::Message() << "dispatched N=" << N << " " << exactness::name(regime));
            // The public entry points are checked as well as the tables, so the path through the
            // dispatcher must give the same bits.
            expectSame(want, run(hmm::forwardBackwardPasses, hmm::posteriorPass, Q, qst, T, N));
            EXPECT_TRUE(exactness::sameBits(wantCounts, counts(hmm::accumulateTransitionCounts, want, qst, Q, T, N),
                                            "counts"));
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// Negative and disjoint rows make posterior sums zero or negative: the check
// must fail at the same point and leave the same undivided products.
TEST(SingleTrajectoryExactness, FailedPosteriorCheckLeavesTheSameProducts) {
    std::mt19937_64 rng(9);
    for (std::int32_t N : {1, 2, 5, 8, 13}) {
        const std::int32_t T = 37;
        const auto Q = exactness::values(rng, static_cast<std::size_t>(N * N), Regime::Signed);
        const auto qst = exactness::values(rng, static_cast<std::size_t>(T * N), Regime::Signed);
        const Passes want = run(reference::forwardBackwardPasses, reference::posteriorPass, Q, qst, T, N);
        // There is no early return here, so a failure is reported for each variant and N it
        // affects.
        for (const hmm::SingleTrajectoryKernels* table : exactness::availableVariants(hmm::singleTrajectoryKernels)) {
            SCOPED_TRACE(::testing::Message() << table->name << " N=" << N);
            expectSame(want, run(table->forwardBackwardPasses, table->posteriorPass, Q, qst, T, N));
        }
    }
}

}  // namespace
