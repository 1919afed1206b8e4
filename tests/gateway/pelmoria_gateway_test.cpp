// pelmoria.mexa64 loaded and called through the stand-in host, and checked
// against corvash.mexa64 and tilbery.mexa64 on the same trajectory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "brute_force.h"
#include "gateway_expectations.h"
#include "module_runner.h"

using testing_host::Array;
using testing_host::CallResult;
using testing_host::Module;

namespace {

using testing_host::args;
using testing_host::expectRejectedCleanly;
using testing_host::raw;

// The function-local static is built on the first call and kept until the program ends, so the
// tests here share one loaded module. Whatever state the module keeps between calls would carry
// over from one test to the next.
const Module& pelmoria() {
    static Module m(testing_host::modulePath("pelmoria"));
    return m;
}
// Called just by the comparison test at the end of the file, so a run filtered to the other tests
// does not load this module.
const Module& corvash() {
    static Module m(testing_host::modulePath("corvash"));
    return m;
}
const Module& tilbery() {
    static Module m(testing_host::modulePath("tilbery"));
    return m;
}

// Compared as a whole with EXPECT_EQ, so prefix, spelling and spacing must match the raised
// message character for character.
const char* const kNotNormalizeable = "halvergrin:qt_not_normalizeable in osmundry";

// Gives the raw 64-bit patterns of an array's doubles. Comparing these is stricter than comparing
// doubles: 0.0 and -0.0 differ, while two NaNs with the same payload are equal. Comparing the
// vectors also checks that the lengths agree.
std::vector<std::uint64_t> bits(const mxArray* a) {
    const std::vector<double> v = testing_host::values(a);
    std::vector<std::uint64_t> b(v.size());
    // An empty vector may return a null data(), and memcpy must not be given null even for zero
    // bytes.
    if (!v.empty()) std::memcpy(b.data(), v.data(), v.size() * sizeof(double));
    return b;
}

// Values are listed column by column, so the rows of Q are (0.9, 0.1) and (0.2, 0.8), each summing
// to 1. The rows of qst3 are (0.5, 0.5), (0.1, 0.9) and (0.4, 0.6): three rows in time, two
// states.
Array Q2() { return testing_host::matrix(2, 2, {0.9, 0.2, 0.1, 0.8}); }
Array qst3() { return testing_host::matrix(3, 2, {0.5, 0.1, 0.4, 0.5, 0.9, 0.6}); }

TEST(PelmoriaGateway, ArgumentErrorsInTheirOrder) {
    using testing_host::matrix;
    // Each row pairs an output count and a set of inputs with the one message expected. Rows with
    // two mistakes fix the order of the checks: output count, input count, shape of Q, then class
    // and storage.
    struct Case {
        const char* what;
        int nlhs;
        // A function rather than ready arrays, so the inputs are built when the case runs and are
        // released after it.
        std::function<std::vector<Array>()> in;
        const char* message;
    };
    const char* five = "Five output argument required.";
    const char* two = "Two input argument required.";
    const char* square = "Q is not an N by N matrix.";
    // The 1-by-4 Q holds as many elements as a 2-by-2 one, so a check on the element count alone
    // would let it through; both dimensions have to equal the column count of qst.
    const std::vector<Case> cases = {
        {"no outputs", 0, [] { return args(Q2(), qst3()); }, five},
        {"four outputs", 4, [] { return args(Q2(), qst3()); }, five},
        {"six outputs", 6, [] { return args(Q2(), qst3()); }, five},
        {"one output, one input", 1, [] { return args(Q2()); }, five},
        {"four outputs, three inputs", 4, [] { return args(Q2(), qst3(), qst3()); }, five},
        {"no inputs", 5, [] { return args(); }, two},
        {"one input", 5, [] { return args(Q2()); }, two},
        {"three inputs", 5, [] { return args(Q2(), qst3(), qst3()); }, two},
        {"Q 0-by-0 with two states", 5, [] { return args(matrix(0, 0), qst3()); }, square},
        {"Q N-by-(N+1)", 5, [] { return args(matrix(2, 3), qst3()); }, square},
        {"Q (N+1)-by-N", 5, [] { return args(matrix(3, 2), qst3()); }, square},
        {"Q (N+1)-by-(N+1)", 5, [] { return args(matrix(3, 3), qst3()); }, square},
        {"Q 1-by-N*N", 5, [] { return args(matrix(1, 4), qst3()); }, square},
        // The fixed checks come before the ones on class and storage.
        {"int32 Q of the wrong shape", 5,
         [] { return args(testing_host::typed(3, 3, mxINT32_CLASS), qst3()); }, square},
        {"complex qst, Q of the wrong shape", 5,
         [] { return args(matrix(1, 1), testing_host::typed(3, 2, mxDOUBLE_CLASS, {true, false, true})); }, square},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The vector owns the arrays while raw() hands over plain pointers to them, so it has to
        // live until the call returns.
        const std::vector<Array> in = c.in();
        expectRejectedCleanly(pelmoria().call(c.nlhs, raw(in)), c.message);
    }
}

TEST(PelmoriaGateway, RejectsWhatWouldBeMisreadAsDoubles) {
    struct Case {
        const char* what;
        // Which argument gets the wrong type: 0 for Q, 1 for qst, 2 for both.
        int slot;
        mxClassID classid;
        mxhost::Storage storage;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"single Q", 0, mxSINGLE_CLASS, {}, "Q must be a real, full double matrix."},
        {"logical Q", 0, mxLOGICAL_CLASS, {}, "Q must be a real, full double matrix."},
        {"complex Q", 0, mxDOUBLE_CLASS, {true, false, true}, "Q must be a real, full double matrix."},
        {"int32 qst", 1, mxINT32_CLASS, {}, "qst must be a real, full double matrix."},
        {"char qst", 1, mxCHAR_CLASS, {}, "qst must be a real, full double matrix."},
        {"sparse qst", 1, mxDOUBLE_CLASS, {false, true, true}, "qst must be a real, full double matrix."},
        // Both of a wrong class: Q is named first.
        {"int32 Q and qst", 2, mxINT32_CLASS, {}, "Q must be a real, full double matrix."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Array> in = args(Q2(), qst3());
        for (int slot : {0, 1}) {
            if (c.slot == slot || c.slot == 2) {
                // The replacement keeps the right shape, 2-by-2 for Q and 3-by-2 for qst.
                // Otherwise the shape check would answer first and the class check would not be
                // reached.
                in[static_cast<std::size_t>(slot)] = testing_host::typed(slot == 0 ? 2 : 3, 2, c.classid, c.storage);
            }
        }
        expectRejectedCleanly(pelmoria().call(5, raw(in)), c.message);
    }
}

TEST(PelmoriaGateway, RejectsSizesBeyondThirtyTwoBitIndices) {
    // Declared sizes only, never backed by memory: any indexing would fault.
    const mxhost::Storage unbacked{false, false, false};
    struct Case {
        const char* what;
        mwSize T, N, Qn;
        const char* message;
    };
    // 1073741824 * 2 is 2^31, one more than a signed 32-bit index can hold. 46341 squared is
    // 2147488281, past the limit, while 46340 squared is 2147395600 and still fits; with T = 1 the
    // qst of that case is small enough, so the message names Q. A T of 2^32 + 3 looks like 3 after
    // narrowing, so the count has to be tested at full width.
    const std::vector<Case> cases = {
        {"T*N one past the limit", 1073741824, 2, 2, "qst has more than 2^31-1 elements, which is not supported."},
        {"T beyond 32 bits (narrows to 3)", (mwSize{1} << 32) + 3, 1, 1,
         "qst has more than 2^31-1 elements, which is not supported."},
        {"N*N one past the limit", 1, 46341, 46341, "Q has more than 2^31-1 elements, which is not supported."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Array Q = testing_host::typed(c.Qn, c.Qn, mxDOUBLE_CLASS, unbacked);
        Array qst = testing_host::typed(c.T, c.N, mxDOUBLE_CLASS, unbacked);
        expectRejectedCleanly(pelmoria().call(5, {Q.get(), qst.get()}), c.message);
    }
}

TEST(PelmoriaGateway, WorkedExampleWithItsOutputsAndScratch) {
    Array Q = Q2();
    Array qst = qst3();
    const CallResult r = pelmoria().call(5, {Q.get(), qst.get()});
    ASSERT_FALSE(r.raised) << r.message;
    // Seven arrays created: five outputs returned and two scratch arrays destroyed before the call
    // ends.
    testing_host::expectCleanSuccess(r, 7, 2, 5);
    const std::vector<std::vector<double>> want = {
        {1, 0.46, 0.543261},
        {0.5, 0.119565, 0.208884, 0.5, 0.880435, 0.791116},
        {0.51, 0.49, 2},
        {0.176471, 0.428571, 0.5, 0.823529, 0.571429, 0.5},
        {0.176471, 0.0924370, 0.208884, 0.823529, 0.907563, 0.791116},
    };
    const mwSize columns[5] = {1, 2, 1, 2, 2};
    for (std::size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        ASSERT_NE(r.out(k), nullptr);
        EXPECT_EQ(mxGetM(r.out(k)), 3u);
        EXPECT_EQ(mxGetN(r.out(k)), columns[k]);
        const auto got = testing_host::values(r.out(k));
        for (std::size_t n = 0; n < got.size(); ++n) {
            const double w = want[k][n];
            // The tolerance is half a unit in the sixth significant digit, the precision of the
            // table: 0.5e-6 for 0.543261 and 0.5e-7 for 0.0924370. It takes the logarithm of the
            // expected value, so entries in the table must be greater than zero.
            EXPECT_NEAR(got[n], w, 0.5e-5 * std::pow(10.0, std::floor(std::log10(w)))) << "element " << n;
        }
    }
}

TEST(PelmoriaGateway, FailedPosteriorCheckLeavesOnlyTheOutputsBehind) {
    struct Case {
        const char* what;
        int N;
        std::vector<double> Q, qst;
    };
    // Disjoint forward and backward support makes s(0) = 0 while s(1) is NaN; with
    // no states every row sum is 0.
    const std::vector<Case> cases = {
        {"identity steps between one-hot rows", 2, {1, 0, 0, 1}, {1, 0, 0, 1}},
        {"no states", 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With no states the value list is empty for any T, so T is set here: three rows without
        // columns, or the two rows of the one-hot case.
        const mwSize T = c.N == 0 ? 3 : 2;
        Array Q = testing_host::matrix(c.N, c.N, c.Q);
        Array qst = testing_host::matrix(T, c.N, c.qst);
        const CallResult r = pelmoria().call(5, {Q.get(), qst.get()});
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.message, kNotNormalizeable);
        EXPECT_EQ(r.created, 7u);
        EXPECT_EQ(r.destroyed, 2u) << "both scratch arrays are the kernel's to free";
        EXPECT_EQ(r.returned, 5u);
        EXPECT_EQ(r.alive, 5u) << "nothing but the outputs may outlive the call";
        EXPECT_TRUE(r.faults.empty());
        EXPECT_FALSE(r.slotsBeyondTouched);
    }
}

TEST(PelmoriaGateway, NaNPosteriorSumsPassTheCheck) {
    Array Q = Q2();
    // Row 1 is zero in both states. That makes the forward rows 1 and 2 NaN and the backward row 0
    // NaN, so each posterior row has a NaN factor. A NaN sum does not compare equal to 0, which is
    // why this input succeeds where a sum of exactly 0 raises.
    Array qst = testing_host::matrix(3, 2, {0.5, 0, 0.4, 0.5, 0, 0.6});
    const CallResult r = pelmoria().call(5, {Q.get(), qst.get()});
    ASSERT_FALSE(r.raised) << r.message;
    for (double g : testing_host::values(r.out(4))) EXPECT_TRUE(std::isnan(g));
    EXPECT_EQ(r.leaked, 0u);
}

TEST(PelmoriaGateway, OneRowOneStateAndNoRows) {
    {
        Array Q = testing_host::matrix(2, 2, {0.3, 0.6, 0.7, 0.4});
        // With one row there is no transition, so Q has no influence. All values here are exact in
        // binary (0.25 * 0.5 and 0.75 * 0.5 over 0.5), which permits exact comparison.
        Array qst = testing_host::rowVector({0.25, 0.75});
        const CallResult r = pelmoria().call(5, {Q.get(), qst.get()});
        ASSERT_FALSE(r.raised) << r.message;
        EXPECT_EQ(testing_host::values(r.out(0)), std::vector<double>{1.0});
        EXPECT_EQ(testing_host::values(r.out(1)), (std::vector<double>{0.25, 0.75}));
        EXPECT_EQ(testing_host::values(r.out(2)), std::vector<double>{2.0});
        EXPECT_EQ(testing_host::values(r.out(3)), (std::vector<double>{0.5, 0.5}));
        EXPECT_EQ(testing_host::values(r.out(4)), (std::vector<double>{0.25, 0.75}));
    }
    {
        Array Q = testing_host::scalar(0.5);
        // With one state each normalized value is 1 and the scales carry everything. Forward: 2,
        // then 0.5 * 4 = 2, then 0.5 * 8 = 4. Backward from the end: 1, then 0.5 * 8 = 4, then 0.5
        // * 4 = 2.
        Array qst = testing_host::columnVector({2, 4, 8});
        const CallResult r = pelmoria().call(5, {Q.get(), qst.get()});
        ASSERT_FALSE(r.raised) << r.message;
        EXPECT_EQ(testing_host::values(r.out(0)), (std::vector<double>{2, 2, 4}));
        EXPECT_EQ(testing_host::values(r.out(2)), (std::vector<double>{2, 4, 1}));
        for (std::size_t k : {1, 3, 4}) EXPECT_EQ(testing_host::values(r.out(k)), (std::vector<double>{1, 1, 1}));
    }
    {
        // No rows: nothing to scale and no posterior to test; the five outputs come
        // back empty in their shapes.
        Array Q = Q2();
        Array qst = testing_host::matrix(0, 2);
        const CallResult r = pelmoria().call(5, {Q.get(), qst.get()});
        ASSERT_FALSE(r.raised) << r.message;
        EXPECT_EQ(r.created, 7u);
        EXPECT_EQ(r.destroyed, 2u);
        EXPECT_EQ(r.leaked, 0u);
        const mwSize columns[5] = {1, 2, 1, 2, 2};
        for (std::size_t k = 0; k < 5; ++k) {
            ASSERT_NE(r.out(k), nullptr);
            EXPECT_EQ(mxGetM(r.out(k)), 0u);
            EXPECT_EQ(mxGetN(r.out(k)), columns[k]);
        }
    }
}

TEST(PelmoriaGateway, SameBitsAsCorvashAndTilberyOnOneTrajectory) {
    // The fixed seed makes the inputs repeatable. Changing the order of the shapes or of the two
    // draws below changes the data of the cases that follow.
    std::mt19937_64 rng(77);
    struct Shape { int T, N; };
    for (const Shape sh : {Shape{1, 3}, Shape{8, 1}, Shape{9, 2}, Shape{12, 4}, Shape{30, 5}}) {
        SCOPED_TRACE(::testing::Message() << "T=" << sh.T << " N=" << sh.N);
        const auto Qv = oracle::uniformValues(rng, sh.N * sh.N, 0.0, 1.0);
        auto qv = oracle::uniformValues(rng, sh.T * sh.N, 0.0, 3.0);
        Array Q = testing_host::matrix(sh.N, sh.N, Qv);
        Array qst = testing_host::matrix(sh.T, sh.N, qv);
        // A single end at the last row makes corvash treat all rows as one trajectory, as pelmoria
        // does.
        Array ends = testing_host::scalar(sh.T);
        const CallResult p = pelmoria().call(5, {Q.get(), qst.get()});
        const CallResult c = corvash().call(3, {Q.get(), qst.get(), ends.get()});
        ASSERT_FALSE(p.raised) << p.message;
        ASSERT_FALSE(c.raised) << c.message;
        EXPECT_EQ(bits(p.out(4)), bits(c.out(2))) << "gamma";
        // The forward and backward rows from pelmoria go straight into tilbery, whose counts must
        // then equal those corvash finds in one call. Bitwise equality means that even a reordered
        // sum in one of the modules can fail this test.
        const CallResult t = tilbery().call(1, {p.out(1), p.out(3), qst.get(), Q.get()});
        ASSERT_FALSE(t.raised) << t.message;
        EXPECT_EQ(bits(t.out(0)), bits(c.out(1))) << "counts";

        // The log-likelihood is the sum of the logs of the forward scale factors,
        // and the posteriors are those of the sum over all paths.
        double logLikelihood = 0.0;
        for (double ca : testing_host::values(p.out(0))) logLikelihood += std::log(ca);
        // Exact equality is meant: the logs are added from the first row to the last, and another
        // order could round differently.
        EXPECT_EQ(logLikelihood, mxGetPr(c.out(0))[0]);
        // The number of paths is N to the power T: 512 for T = 9 and N = 2, but over 16 million
        // for T = 12 and N = 4. The longer shapes are therefore compared between modules alone.
        if (sh.T <= 9) {
            const auto want = oracle::forwardBackward(Qv, qv, sh.T, sh.N, {sh.T});
            const auto gamma = testing_host::values(p.out(4));
            for (std::size_t n = 0; n < gamma.size(); ++n) EXPECT_NEAR(gamma[n], want.gamma[n], 1e-13);
        }
    }
}

}  // namespace
