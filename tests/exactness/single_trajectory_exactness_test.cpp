// The single-trajectory forward-backward (pelmoria) and the transition counts
// (tilbery), every variant against the plain loops, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "api/pelmoria.h"
#include "api/tilbery.h"
#include "exactness.h"
#include "kernels_reference.h"

namespace {

using exactness::Regime;

struct Passes {
    std::vector<double> Qtrans, ca, alpha, cb, beta, gamma, s;
    bool posteriorsOk = false;
};

// Zero-filled outputs for T rows of N states.
Passes zeroPasses(std::int32_t T, std::int32_t N) {
    Passes p;
    p.Qtrans.assign(static_cast<std::size_t>(N * N), 0.0);
    p.ca.assign(static_cast<std::size_t>(T), 0.0);
    p.cb = p.ca;
    p.s = p.ca;
    p.alpha.assign(static_cast<std::size_t>(T * N), 0.0);
    p.beta = p.alpha;
    p.gamma = p.alpha;
    return p;
}

template <class FB, class PP>
Passes run(FB fb, PP pp, const std::vector<double>& Q, const std::vector<double>& qst, std::int32_t T,
           std::int32_t N) {
    Passes p = zeroPasses(T, N);
    fb(T, N, Q.data(), qst.data(), p.Qtrans.data(), p.ca.data(), p.alpha.data(), p.cb.data(), p.beta.data());
    p.posteriorsOk = pp(T, N, p.alpha.data(), p.beta.data(), p.gamma.data(), p.s.data());
    return p;
}

// The same through the entry that takes both passes and the posteriors at once.
template <class FBP>
Passes runFused(FBP fbp, const std::vector<double>& Q, const std::vector<double>& qst, std::int32_t T,
                std::int32_t N) {
    Passes p = zeroPasses(T, N);
    p.posteriorsOk = fbp(T, N, Q.data(), qst.data(), p.Qtrans.data(), p.ca.data(), p.alpha.data(), p.cb.data(),
                         p.beta.data(), p.gamma.data(), p.s.data());
    return p;
}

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
    std::mt19937_64 rng(0x5eed0031);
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
                expectSame(want, runFused(table->forwardBackwardWithPosteriors, Q, qst, T, N));
                // The counts from the same (oracle) forward and backward variables.
                EXPECT_TRUE(exactness::sameBits(
                    wantCounts, counts(table->accumulateTransitionCounts, want, qst, Q, T, N), "counts"));
                if (::testing::Test::HasFailure()) return;
            }
            SCOPED_TRACE(::testing::Message() << "dispatched N=" << N << " " << exactness::name(regime));
            expectSame(want, run(hmm::forwardBackwardPasses, hmm::posteriorPass, Q, qst, T, N));
            expectSame(want, runFused(hmm::forwardBackwardWithPosteriors, Q, qst, T, N));
            EXPECT_TRUE(exactness::sameBits(wantCounts, counts(hmm::accumulateTransitionCounts, want, qst, Q, T, N),
                                            "counts"));
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// The fast paths' edges, on every variant whose table serves the size and through
// the dispatch: few rows, as the plain loops take N*N steps a row.
TEST(SingleTrajectoryExactness, FastPathBoundariesMatchThePlainLoops) {
    std::mt19937_64 rng(0x5eed0b0e);
    for (std::int32_t N : exactness::kBoundaryStates) {
        for (Regime regime : {Regime::Clean, Regime::Rare, Regime::Specials}) {
            const std::int32_t T = 10;
            const auto Q = exactness::values(rng, static_cast<std::size_t>(N * N), regime);
            const auto qst = exactness::values(rng, static_cast<std::size_t>(T * N), regime);
            const Passes want = run(reference::forwardBackwardPasses, reference::posteriorPass, Q, qst, T, N);
            const auto wantCounts = counts(reference::accumulateTransitionCountsPlain, want, qst, Q, T, N);
            for (const hmm::SingleTrajectoryKernels* table :
                 exactness::availableVariants(hmm::singleTrajectoryKernels)) {
                if (!exactness::serves(table->variant, hmm::KernelGroup::SingleTrajectory, N)) continue;
                SCOPED_TRACE(::testing::Message() << table->name << " N=" << N << " " << exactness::name(regime));
                expectSame(want, run(table->forwardBackwardPasses, table->posteriorPass, Q, qst, T, N));
                expectSame(want, runFused(table->forwardBackwardWithPosteriors, Q, qst, T, N));
                EXPECT_TRUE(exactness::sameBits(
                    wantCounts, counts(table->accumulateTransitionCounts, want, qst, Q, T, N), "counts"));
            }
            SCOPED_TRACE(::testing::Message() << "dispatched N=" << N << " " << exactness::name(regime));
            expectSame(want, run(hmm::forwardBackwardPasses, hmm::posteriorPass, Q, qst, T, N));
            expectSame(want, runFused(hmm::forwardBackwardWithPosteriors, Q, qst, T, N));
            EXPECT_TRUE(exactness::sameBits(wantCounts, counts(hmm::accumulateTransitionCounts, want, qst, Q, T, N),
                                            "counts"));
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// The shortest trajectories of the small models, where the fused recursions'
// first steps, their middle row (T odd) and the rows they take posteriors of after
// crossing fall together or not at all; the random lengths above rarely land there.
TEST(SingleTrajectoryExactness, ShortTrajectoriesOfSmallModelsMatchThePlainLoops) {
    const auto variants = exactness::availableVariants(hmm::singleTrajectoryKernels);
    std::mt19937_64 rng(0x5eed0036);
    for (std::int32_t N = 1; N <= 4; ++N) {
        for (std::int32_t T = 1; T <= 5; ++T) {
            for (Regime regime : {Regime::Clean, Regime::Specials}) {
                const auto Q = exactness::values(rng, static_cast<std::size_t>(N * N), regime);
                const auto qst = exactness::values(rng, static_cast<std::size_t>(T * N), regime);
                const Passes want = run(reference::forwardBackwardPasses, reference::posteriorPass, Q, qst, T, N);
                for (const hmm::SingleTrajectoryKernels* table : variants) {
                    SCOPED_TRACE(::testing::Message() << table->name << " N=" << N << " T=" << T << " "
                                                      << exactness::name(regime));
                    expectSame(want, run(table->forwardBackwardPasses, table->posteriorPass, Q, qst, T, N));
                    expectSame(want, runFused(table->forwardBackwardWithPosteriors, Q, qst, T, N));
                }
            }
        }
    }
}

// Counts are added into whatever the caller passes, so a count of -0 keeps the sign
// of a zero quotient visible: -0/b + -0 is -0 for b > 0, and +0 + -0 would be +0.
// Tiles whose factors are all in the fast division's range, with zeros of either
// sign (signed zero products) or of one sign only, and signed or unsigned Q.
TEST(SingleTrajectoryExactness, ZeroQuotientsKeepTheirSignInTheCounts) {
    const auto variants = exactness::availableVariants(hmm::singleTrajectoryKernels);
    std::mt19937_64 rng(0x5eed0032);
    struct Case { const char* name; bool negativeZeros, negativeQ; };
    const Case cases[] = {{"+0 only", false, false}, {"-0 factors", true, false}, {"signed Q", false, true}};
    for (std::int32_t N : {9, 16, 32, 41}) {
        for (const Case& c : cases) {
            const std::int32_t T = 40;
            auto draw = [&](std::size_t n, bool negativeZeros) {  // values 0 .. 2
                const double plain[] = {0.0, 0.5, 1.0, 2.0, 0.75};
                std::vector<double> v(n);
                for (auto& x : v) {
                    x = plain[std::uniform_int_distribution<int>(0, 4)(rng)];
                    if (negativeZeros && x == 0.0 && rng() % 2) x = -0.0;
                }
                return v;
            };
            auto Q = draw(static_cast<std::size_t>(N * N), false);
            auto alpha = draw(static_cast<std::size_t>(T * N), false);
            auto beta = draw(static_cast<std::size_t>(T * N), c.negativeZeros);
            const auto qst = draw(static_cast<std::size_t>(T * N), false);
            // Counts that take only -0 quotients: column 0 (beta(·, 0) = -0 times
            // factors >= +0), or row 0 (alpha(·, 0) = +0 times a negative Q(0, ·)).
            for (std::int32_t t = 0; t < T; ++t) {
                if (c.negativeZeros) beta[t] = -0.0;
                if (c.negativeQ) alpha[t] = 0.0;
            }
            if (c.negativeQ) {
                for (std::int32_t j = 0; j < N; ++j) Q[N * j] = -0.5;
            }
            const std::vector<double> start(static_cast<std::size_t>(N * N), -0.0);
            std::vector<double> want = start, block(start.size());
            reference::accumulateTransitionCountsPlain(alpha.data(), beta.data(), qst.data(), Q.data(), T, N,
                                                       want.data(), block.data());
            std::size_t negativeZeroCounts = 0;
            for (double x : want) negativeZeroCounts += x == 0.0 && std::signbit(x);
            if (c.negativeZeros || c.negativeQ) {
                EXPECT_GT(negativeZeroCounts, 0u) << c.name << " N=" << N;
            }
            for (const hmm::SingleTrajectoryKernels* table : variants) {
                std::vector<double> got = start;
                table->accumulateTransitionCounts(alpha.data(), beta.data(), qst.data(), Q.data(), T, N, got.data(),
                                                  block.data());
                EXPECT_TRUE(exactness::sameBits(want, got, "counts")) << table->name << " " << c.name << " N=" << N;
            }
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
        for (const hmm::SingleTrajectoryKernels* table : exactness::availableVariants(hmm::singleTrajectoryKernels)) {
            SCOPED_TRACE(::testing::Message() << table->name << " N=" << N);
            expectSame(want, run(table->forwardBackwardPasses, table->posteriorPass, Q, qst, T, N));
            expectSame(want, runFused(table->forwardBackwardWithPosteriors, Q, qst, T, N));
        }
    }
}

// The posteriors are divided in one pass with each row sum tested on the way, and
// given back as the plain products when one fails: a zero or negative row sum far
// past the first rows must still leave every row, those already divided included,
// as the plain products, with every sum assigned; a NaN sum passes the check, as do
// all-positive rows. Large matrices (from 2^17 elements, N >= 33 here) with T a
// multiple of the vector width stream gamma's stores after a first block that ends
// on a vector boundary of gamma; gamma one element past the vector's start moves
// that boundary.
TEST(SingleTrajectoryExactness, PosteriorCheckOverManyChunks) {
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> positive(0.25, 4.0);
    struct Case { std::int32_t T; std::size_t gammaOffset; };
    const Case cases[] = {{5001, 0}, {5000, 0}, {5000, 1}};
    for (const Case& c : cases) {
        const std::int32_t T = c.T;
        for (std::int32_t N : {3, 16, 33, 64}) {
            std::vector<double> alpha(static_cast<std::size_t>(T) * N), beta(alpha.size());
            for (double& x : alpha) x = positive(rng);
            for (double& x : beta) x = positive(rng);
            // failAt < 0: every row passes; else the row's sum is zero, negative or NaN.
            for (std::int32_t failAt : {-1, T - 3, T / 2, 0}) {
                for (double bad : {0.0, -1.5, std::nan("")}) {
                    std::vector<double> a = alpha;
                    if (failAt >= 0) {
                        for (std::int32_t j = 0; j < N; ++j) a[failAt + static_cast<std::size_t>(T) * j] = 0.0;
                        a[failAt] = bad;
                    }
                    std::vector<double> wantGamma(a.size(), 0.0), wantS(T, 0.0);
                    const bool want =
                        reference::posteriorPass(T, N, a.data(), beta.data(), wantGamma.data(), wantS.data());
                    for (const hmm::SingleTrajectoryKernels* table :
                         exactness::availableVariants(hmm::singleTrajectoryKernels)) {
                        SCOPED_TRACE(::testing::Message() << table->name << " T=" << T << " gamma+" << c.gammaOffset
                                                          << " N=" << N << " failAt=" << failAt << " bad=" << bad);
                        std::vector<double> buffer(a.size() + c.gammaOffset, 0.0), sums(T, 0.0);
                        double* gamma = buffer.data() + c.gammaOffset;
                        EXPECT_EQ(want, table->posteriorPass(T, N, a.data(), beta.data(), gamma, sums.data()));
                        EXPECT_TRUE(exactness::sameBits(
                            wantGamma, std::vector<double>(gamma, gamma + a.size()), "gamma"));
                        EXPECT_TRUE(exactness::sameBits(wantS, sums, "s"));
                    }
                }
            }
        }
    }
}

// The posteriors divide a block of rows whose products are all nonzero and within
// the exact division's range (2^+-500) without a check of each quotient, and any
// other block with them. One column's product replaced in every fifth row (each
// product alpha times beta, the odd one from alpha, beta or both): -0 (the quick
// division would turn it into +0), products too small for its residuals (which
// would underflow) or just outside the range, products at its bounds, negative
// products, and pairs of opposite huge products whose row sum stays in range, one
// over a row of small products whose quotients overflow.
// Whole and partial blocks at every vector width, and a matrix large enough for
// gamma's stores to be streamed.
TEST(SingleTrajectoryExactness, PosteriorBlocksWithOneOddProductMatchThePlainLoops) {
    const auto variants = exactness::availableVariants(hmm::singleTrajectoryKernels);
    std::mt19937_64 rng(0x5eed0036);
    std::uniform_real_distribution<double> clean(0.5, 1.0);
    struct Case {
        const char* name;
        double alpha, beta;  // the odd factors, times a clean draw unless exact
        bool exact;
        bool opposite;       // the next column takes the negated product
        double others;       // the factor of alpha in the row's other columns
    };
    const Case cases[] = {{"-0 product", -0.0, 1.0, true, false, 1.0},
                          {"+0 product", 0.0, 1.0, true, false, 1.0},
                          {"subnormal product", 0x1p-540, 0x1p-520, false, false, 1.0},
                          {"tiny product", 0x1p-500, 0x1p-500, false, false, 1.0},
                          {"below 2^-500", 0x1.fffffffffffffp-251, 0x1p-250, true, false, 1.0},
                          {"at 2^-500", 0x1p-250, 0x1p-250, true, false, 1.0},
                          {"at 2^500", 0x1p250, 0x1p250, true, false, 1.0},
                          {"negative product", -1.0, 1.0, false, false, 1.0},
                          {"opposite huge products", 0x1p510, 0x1p480, false, true, 1.0},
                          {"overflowing quotients", 0x1p1000, 0x1p20, false, true, 0x1p-20}};
    struct Shape { std::int32_t T, N; };
    const Shape shapes[] = {{45, 9}, {40, 16}, {37, 33}, {4096, 33}};
    for (const Shape& shape : shapes) {
        const std::int32_t T = shape.T, N = shape.N;
        for (const Case& c : cases) {
            std::vector<double> alpha(static_cast<std::size_t>(T) * N), beta(alpha.size());
            for (double& x : alpha) x = clean(rng);
            for (double& x : beta) x = clean(rng);
            const std::int32_t j = N / 2;
            for (std::int32_t t = 2; t < T; t += 5) {
                for (std::int32_t k = 0; k < N; ++k) alpha[t + static_cast<std::size_t>(T) * k] *= c.others;
                const double a = c.exact ? c.alpha : c.alpha * clean(rng);
                const double b = c.exact ? c.beta : c.beta * clean(rng);
                alpha[t + static_cast<std::size_t>(T) * j] = a;
                beta[t + static_cast<std::size_t>(T) * j] = b;
                if (c.opposite) {
                    alpha[t + static_cast<std::size_t>(T) * (j + 1)] = -a;
                    beta[t + static_cast<std::size_t>(T) * (j + 1)] = b;
                }
            }
            std::vector<double> wantGamma(alpha.size(), 0.0), wantS(T, 0.0);
            const bool want = reference::posteriorPass(T, N, alpha.data(), beta.data(), wantGamma.data(), wantS.data());
            for (const hmm::SingleTrajectoryKernels* table : variants) {
                SCOPED_TRACE(::testing::Message() << table->name << " T=" << T << " N=" << N << " " << c.name);
                std::vector<double> gamma(alpha.size(), 0.0), sums(T, 0.0);
                EXPECT_EQ(want, table->posteriorPass(T, N, alpha.data(), beta.data(), gamma.data(), sums.data()));
                EXPECT_TRUE(exactness::sameBits(wantGamma, gamma, "gamma"));
                EXPECT_TRUE(exactness::sameBits(wantS, sums, "s"));
            }
        }
    }
}

// The small models' count pass takes blocks of rows whose factors are all positive
// and within 2^+-125 (and Q without zeros) without a test of each quotient; a block
// with one other factor must not. Clean rows with one state's column replaced: -0
// in every row (its counts start at -0 and take only -0 quotients, so a +0 would
// show), subnormal products (the fast division's residuals would underflow), a
// negative factor, and factors just beyond 2^+-125 or at it, in every third row.
TEST(SingleTrajectoryExactness, SmallModelBlocksWithOneOddColumnMatchThePlainLoops) {
    const auto variants = exactness::availableVariants(hmm::singleTrajectoryKernels);
    std::mt19937_64 rng(0x5eed0035);
    std::uniform_real_distribution<double> clean(0.5, 1.0);
    struct Case {
        const char* name;
        int which;      // 0: alpha, 1: beta, 2: H
        double first;   // the column's value in the odd rows, times a clean draw unless exact
        bool exact;
        bool everyRow;
    };
    const Case cases[] = {{"-0 beta", 1, -0.0, true, true},
                          {"-0 alpha", 0, -0.0, true, true},
                          {"tiny H", 2, 0x1p-1060, false, true},
                          {"tiny alpha", 0, 0x1p-1000, false, false},
                          {"negative H", 2, -1.0, false, false},
                          {"below 2^-125", 1, 0x1.fffffffffffffp-126, true, false},
                          {"at 2^-125", 1, 0x1p-125, true, false},
                          {"above 2^125", 2, 0x1.0000000000001p125, true, false},
                          {"at 2^125", 2, 0x1p125, true, false}};
    for (std::int32_t N : {1, 2, 3, 4, 5}) {
        for (const Case& c : cases) {
            const std::int32_t T = 45;
            std::vector<double> Q(static_cast<std::size_t>(N * N)), alpha(static_cast<std::size_t>(T * N));
            std::vector<double> beta(alpha.size()), qst(alpha.size());
            for (auto* v : {&Q, &alpha, &beta, &qst}) {
                for (double& x : *v) x = clean(rng);
            }
            std::vector<double>& odd = c.which == 0 ? alpha : c.which == 1 ? beta : qst;
            for (std::int32_t t = 0; t < T; ++t) {
                if (t % 3 != 1 && !c.everyRow) continue;
                odd[t + T * (N - 1)] = c.exact ? c.first : c.first * clean(rng);
            }
            const std::vector<double> start(static_cast<std::size_t>(N * N), -0.0);
            std::vector<double> want = start, block(start.size());
            reference::accumulateTransitionCountsPlain(alpha.data(), beta.data(), qst.data(), Q.data(), T, N,
                                                       want.data(), block.data());
            for (const hmm::SingleTrajectoryKernels* table : variants) {
                std::vector<double> got = start;
                table->accumulateTransitionCounts(alpha.data(), beta.data(), qst.data(), Q.data(), T, N, got.data(),
                                                  block.data());
                EXPECT_TRUE(exactness::sameBits(want, got, "counts")) << table->name << " " << c.name << " N=" << N;
            }
        }
    }
}

// The count pass on factors that no forward-backward pass would hand it: rows of
// alpha, H and beta scaled by their own powers of two, so that within one tile of
// rows some totals lie outside the fast division's range (true division), some
// products outside it (checked lane by lane) and others inside, next to rows with
// zeros, subnormals and specials. Sizes on both sides of every vector width and
// of the models whose products are kept for the update; the small models (rows in
// the lanes) besides take a block of clean positive factors by a test of its own,
// and blocks with a zero or negative factor (the sparse, signed and rare regimes)
// by the others.
TEST(SingleTrajectoryExactness, CountsOfRowsWithEveryDivisionModeMatchThePlainLoops) {
    const auto variants = exactness::availableVariants(hmm::singleTrajectoryKernels);
    std::mt19937_64 rng(0x5eed0034);
    const int scales[] = {0, 0, 0, -140, 140, -270, 270, -560, 560};  // exponents of 2 per row
    for (std::int32_t N : {9, 12, 16, 17, 21, 24, 31, 32, 33, 41, 64, 1, 2, 3, 4, 5, 8}) {
        for (Regime regime : {Regime::Clean, Regime::Sparse, Regime::Signed, Regime::Rare, Regime::Specials}) {
            const std::int32_t T = std::uniform_int_distribution<std::int32_t>(2, 70)(rng);
            const auto Q = exactness::values(rng, static_cast<std::size_t>(N * N), Regime::Clean);
            auto alpha = exactness::values(rng, static_cast<std::size_t>(T * N), regime);
            auto beta = exactness::values(rng, static_cast<std::size_t>(T * N), regime);
            auto qst = exactness::values(rng, static_cast<std::size_t>(T * N), regime);
            for (std::int32_t t = 0; t < T; ++t) {
                const int e = scales[std::uniform_int_distribution<int>(0, 8)(rng)];
                for (std::int32_t j = 0; j < N; ++j) {
                    alpha[t + T * j] = std::ldexp(alpha[t + T * j], e);
                    beta[t + T * j] = std::ldexp(beta[t + T * j], e / 2);
                    qst[t + T * j] = std::ldexp(qst[t + T * j], e / 2);
                }
            }
            std::vector<double> want(static_cast<std::size_t>(N * N), 0.0), block(want.size());
            reference::accumulateTransitionCountsPlain(alpha.data(), beta.data(), qst.data(), Q.data(), T, N,
                                                       want.data(), block.data());
            for (const hmm::SingleTrajectoryKernels* table : variants) {
                std::vector<double> got(want.size(), 0.0);
                table->accumulateTransitionCounts(alpha.data(), beta.data(), qst.data(), Q.data(), T, N, got.data(),
                                                  block.data());
                EXPECT_TRUE(exactness::sameBits(want, got, "counts"))
                    << table->name << " N=" << N << " T=" << T << " " << exactness::name(regime);
            }
        }
    }
}

// The exact quotient's range gate must judge every lane: a product below about
// 2^-1014 in a lane it skipped would take the fast quotient and lose bits. Nine
// rows, so that the counted rows 1-8 fill one block of eight lanes (and whole
// blocks of the narrower variants); one column of qst is zero in those rows but
// for one tiny factor, every other factor is clean. A table over the lane (row)
// and the column of that factor; each case is drawn until the fast quotient of one
// of the tiny products misses the bits of true division (it often rounds right),
// so that every case shows the fault.
TEST(SingleTrajectoryExactness, OneTinyFactorInAnyLaneTakesTheExactQuotient) {
    const auto variants = exactness::availableVariants(hmm::singleTrajectoryKernels);
    std::mt19937_64 rng(0x5eed0035);
    std::uniform_real_distribution<double> clean(0.5, 1.0);
    const std::int32_t T = 9, N = 5;
    const double tiny = std::ldexp(1.0, -1030);
    // x / b from the split reciprocal of b, without the range checks.
    const auto fastQuotient = [](double x, double b) {
        const double y = 1.0 / b, ylo = std::fma(-b, y, 1.0) * y;
        const double q = std::fma(x, y, x * ylo);
        return std::fma(std::fma(-q, b, x), y, q);
    };
    for (std::int32_t lane = 0; lane < 8; ++lane) {
        for (std::int32_t column = 0; column < N; ++column) {
            const std::int32_t t = 1 + lane;
            std::vector<double> Q(N * N), alpha(T * N), beta(T * N), qst(T * N);
            bool showsFault = false;
            for (int draw = 0; draw < 1000 && !showsFault; ++draw) {
                for (auto* m : {&Q, &alpha, &beta, &qst}) {
                    for (auto& x : *m) x = clean(rng);
                }
                for (std::int32_t r = 1; r < T; ++r) qst[r + T * column] = 0.0;
                qst[t + T * column] = tiny;
                const auto product = [&](std::int32_t i, std::int32_t j) {
                    return ((alpha[t - 1 + T * i] * Q[i + N * j]) * qst[t + T * j]) * beta[t + T * j];
                };
                double total = 0.0;
                for (std::int32_t i = 0; i < N; ++i) {
                    for (std::int32_t j = 0; j < N; ++j) total += product(i, j);
                }
                for (std::int32_t i = 0; i < N; ++i) {
                    const double x = product(i, column);
                    showsFault |= !exactness::same(fastQuotient(x, total), x / total);
                }
            }
            ASSERT_TRUE(showsFault) << "lane " << lane << " column " << column;
            std::vector<double> want(N * N, 0.0), block(want.size());
            reference::accumulateTransitionCountsPlain(alpha.data(), beta.data(), qst.data(), Q.data(), T, N,
                                                       want.data(), block.data());
            std::vector<double> got(want.size(), 0.0);
            hmm::accumulateTransitionCounts(alpha.data(), beta.data(), qst.data(), Q.data(), T, N, got.data(),
                                            block.data());
            EXPECT_TRUE(exactness::sameBits(want, got, "counts")) << "dispatched lane " << lane << " column " << column;
            for (const hmm::SingleTrajectoryKernels* table : variants) {
                std::fill(got.begin(), got.end(), 0.0);
                table->accumulateTransitionCounts(alpha.data(), beta.data(), qst.data(), Q.data(), T, N, got.data(),
                                                  block.data());
                EXPECT_TRUE(exactness::sameBits(want, got, "counts"))
                    << table->name << " lane " << lane << " column " << column;
            }
        }
    }
}

}  // namespace
