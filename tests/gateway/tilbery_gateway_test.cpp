// tilbery.mexa64 loaded and called through the stand-in host.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gateway_expectations.h"
#include "module_runner.h"

using testing_host::Array;
using testing_host::CallResult;
using testing_host::Module;

namespace {

using testing_host::args;
using testing_host::expectRejectedCleanly;
using testing_host::raw;

// One instance, loaded at the first call, serves all tests of this file.
const Module& tilbery() {
    static Module m(testing_host::modulePath("tilbery"));
    return m;
}

// alpha, beta, qst and Q of the two-row example, each replaceable.
struct Example {
    Array alpha = testing_host::matrix(2, 2, {1, 7, 1, 5});
    Array beta = testing_host::matrix(2, 2, {9, 1, 4, 1});
    Array qst = testing_host::matrix(2, 2, {3, 1, 2, 3});
    Array Q = testing_host::matrix(2, 2, {0.5, 0.5, 0.5, 0.5});
    std::vector<const mxArray*> all() const { return {alpha.get(), beta.get(), qst.get(), Q.get()}; }
};

TEST(TilberyGateway, ArgumentErrorsInTheirOrder) {
    using testing_host::matrix;
    using Inputs = std::vector<const mxArray*>;
    // The expected order is output count, input count, size of beta, size of qst, shape of Q, then
    // class and storage. Cases that are wrong in two places show which check answers first.
    struct Case {
        const char* what;
        int nlhs;
        // Alters the example and gives the inputs to pass.
        std::function<Inputs(Example&)> in;
        const char* message;
    };
    const char* one = "One output argument required.";
    const char* four = "Four input argument required.";
    const char* betaSize = "Beta has different size than alpha.";
    const char* qstSize = "qst has different size than alpha.";
    const char* square = "Q is not an N by N matrix.";
    // Leaves out Q, the last input. It serves two cases: with a wrong output count the output
    // message comes first, and with one output the input message appears.
    auto three = [](Example& e) { Inputs v = e.all(); v.pop_back(); return v; };
    // A Q of 1-by-4 or 4-by-1 has the four elements of a 2-by-2 matrix and must still be refused,
    // so comparing element counts is not enough.
    const std::vector<Case> cases = {
        {"no outputs", 0, [](Example& e) { return e.all(); }, one},
        {"two outputs", 2, [](Example& e) { return e.all(); }, one},
        {"no outputs and three inputs", 0, three, one},
        {"three inputs", 1, three, four},
        {"five inputs", 1, [](Example& e) { Inputs v = e.all(); v.push_back(e.Q.get()); return v; }, four},
        {"beta T-by-(N+1), qst wrong too", 1,
         [](Example& e) { e.beta = matrix(2, 3); e.qst = matrix(1, 1); return e.all(); }, betaSize},
        {"beta (T+1)-by-N", 1, [](Example& e) { e.beta = matrix(3, 2); return e.all(); }, betaSize},
        {"qst T-by-(N-1), Q wrong too", 1,
         [](Example& e) { e.qst = matrix(2, 1); e.Q = matrix(3, 3); return e.all(); }, qstSize},
        {"qst (T-1)-by-N", 1, [](Example& e) { e.qst = matrix(1, 2); return e.all(); }, qstSize},
        {"Q N-by-(N+1)", 1, [](Example& e) { e.Q = matrix(2, 3); return e.all(); }, square},
        {"Q (N+1)-by-N", 1, [](Example& e) { e.Q = matrix(3, 2); return e.all(); }, square},
        {"Q 1-by-N*N", 1, [](Example& e) { e.Q = matrix(1, 4); return e.all(); }, square},
        {"Q N*N-by-1", 1, [](Example& e) { e.Q = matrix(4, 1); return e.all(); }, square},
        // The fixed checks come before the ones on class and storage.
        {"int32 alpha, beta wrong", 1,
         [](Example& e) { e.alpha = testing_host::typed(2, 2, mxINT32_CLASS); e.beta = matrix(2, 1); return e.all(); },
         betaSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh example for each case, because the lambdas replace its members. It also keeps
        // the passed arrays alive until the call is over.
        Example e;
        const Inputs in = c.in(e);
        expectRejectedCleanly(tilbery().call(c.nlhs, in), c.message);
    }
}

TEST(TilberyGateway, RejectsWhatWouldBeMisreadAsDoubles) {
    struct Case {
        const char* what;
        // Position in the argument list: 0 alpha, 1 beta, 2 qst, 3 Q.
        int slot;
        mxClassID classid;
        mxhost::Storage storage;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"single alpha", 0, mxSINGLE_CLASS, {}, "alpha must be a real, full double matrix."},
        {"complex beta", 1, mxDOUBLE_CLASS, {true, false, true}, "beta must be a real, full double matrix."},
        {"logical qst", 2, mxLOGICAL_CLASS, {}, "qst must be a real, full double matrix."},
        {"sparse Q", 3, mxDOUBLE_CLASS, {false, true, true}, "Q must be a real, full double matrix."},
        {"int32 Q", 3, mxINT32_CLASS, {}, "Q must be a real, full double matrix."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Example e;
        // In the example all four inputs are 2-by-2, so this one shape fits each slot and leaves
        // the class or the storage as the sole mistake.
        Array replacement = testing_host::typed(2, 2, c.classid, c.storage);
        std::vector<const mxArray*> in = e.all();
        in[static_cast<std::size_t>(c.slot)] = replacement.get();
        expectRejectedCleanly(tilbery().call(1, in), c.message);
    }
}

TEST(TilberyGateway, RejectsSizesBeyondThirtyTwoBitIndices) {
    const mxhost::Storage unbacked{false, false, false};
    struct Case {
        const char* what;
        mwSize T, N;
        const char* message;
    };
    // In the first case alpha, beta and qst are all too large, with 2^31 elements each, and alpha
    // is the one named. In the second they hold 46341 elements each and pass, while Q would need
    // 46341 * 46341 = 2147488281.
    const std::vector<Case> cases = {
        {"T*N one past the limit", 1073741824, 2, "alpha has more than 2^31-1 elements, which is not supported."},
        {"N*N one past the limit", 1, 46341, "Q has more than 2^31-1 elements, which is not supported."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Array alpha = testing_host::typed(c.T, c.N, mxDOUBLE_CLASS, unbacked);
        Array beta = testing_host::typed(c.T, c.N, mxDOUBLE_CLASS, unbacked);
        Array qst = testing_host::typed(c.T, c.N, mxDOUBLE_CLASS, unbacked);
        Array Q = testing_host::typed(c.N, c.N, mxDOUBLE_CLASS, unbacked);
        expectRejectedCleanly(tilbery().call(1, {alpha.get(), beta.get(), qst.get(), Q.get()}), c.message);
    }
    // A row count past 32 bits narrows to 3, which beta and qst then match.
    Array alpha = testing_host::typed((mwSize{1} << 32) + 3, 1, mxDOUBLE_CLASS, unbacked);
    Array beta = testing_host::matrix(3, 1);
    Array qst = testing_host::matrix(3, 1);
    Array Q = testing_host::scalar(1);
    expectRejectedCleanly(tilbery().call(1, {alpha.get(), beta.get(), qst.get(), Q.get()}),
                          "alpha has more than 2^31-1 elements, which is not supported.");
}

TEST(TilberyGateway, TwoRowExampleWithItsOutputAndScratch) {
    Example e;
    const CallResult r = tilbery().call(1, e.all());
    ASSERT_FALSE(r.raised) << r.message;
    // Two arrays created: one scratch array destroyed and one output returned.
    testing_host::expectCleanSuccess(r, 2, 1, 1);
    ASSERT_NE(r.out(0), nullptr);
    EXPECT_EQ(mxGetM(r.out(0)), 2u);
    EXPECT_EQ(mxGetN(r.out(0)), 2u);
    EXPECT_EQ(testing_host::values(r.out(0)), (std::vector<double>{0.125, 0.125, 0.375, 0.375}));
}

TEST(TilberyGateway, ShortTrajectoriesAndNoStates) {
    struct Case {
        mwSize T, N;
        std::vector<double> want;
    };
    // Fewer than two rows hold no transition, so the counts must be exact zeros in an N-by-N
    // matrix. Dividing by their zero total would give NaN, which fails the comparison below. With
    // no states the result is 0-by-0 whatever the number of rows.
    for (const Case& c : {Case{1, 2, {0, 0, 0, 0}}, Case{0, 2, {0, 0, 0, 0}}, Case{4, 0, {}}}) {
        SCOPED_TRACE(::testing::Message() << "T=" << c.T << " N=" << c.N);
        // The value lists are sized from T and N, so they are empty when either is 0 and match the
        // declared shape in each case.
        Array alpha = testing_host::matrix(c.T, c.N, std::vector<double>(c.T * c.N, 0.5));
        Array beta = testing_host::matrix(c.T, c.N, std::vector<double>(c.T * c.N, 0.5));
        Array qst = testing_host::matrix(c.T, c.N, std::vector<double>(c.T * c.N, 2.0));
        Array Q = testing_host::matrix(c.N, c.N, std::vector<double>(c.N * c.N, 0.5));
        const CallResult r = tilbery().call(1, {alpha.get(), beta.get(), qst.get(), Q.get()});
        ASSERT_FALSE(r.raised) << r.message;
        EXPECT_EQ(mxGetM(r.out(0)), c.N);
        EXPECT_EQ(mxGetN(r.out(0)), c.N);
        EXPECT_EQ(testing_host::values(r.out(0)), c.want);
        EXPECT_EQ(r.leaked, 0u);
    }
}

}  // namespace
