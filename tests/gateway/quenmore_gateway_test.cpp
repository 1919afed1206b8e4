// quenmore.mexa64 loaded and called through the stand-in host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "brute_force.h"
#include "brute_force_viterbi.h"
#include "gateway_expectations.h"
#include "module_runner.h"

using testing_host::Array;
using testing_host::CallResult;
using testing_host::matrix;
using testing_host::Module;
using testing_host::scalar;

namespace {

using testing_host::args;
using testing_host::expectCleanSuccess;
using testing_host::expectRejectedCleanly;
using testing_host::raw;

// Loaded on the first call and shared by the tests below, so they all talk to the same instance of
// the module.
const Module& quenmore() {
    static Module m(testing_host::modulePath("quenmore"));
    return m;
}

// Reads the data as int32 without checking the class; decode() does that check on the arrays
// passed here. Elements come in column order, which for the T-by-1 output is row order.
std::vector<std::int32_t> ints(const mxArray* a) {
    const auto* p = static_cast<const std::int32_t*>(mxGetData(a));
    return std::vector<std::int32_t>(p, p + mxGetM(a) * mxGetN(a));
}

// Runs a call that must succeed and checks what it did with its arrays: one T-by-1
// int32 output returned, the four scratch arrays destroyed, nothing else.
CallResult decode(const std::vector<const mxArray*>& in) {
    CallResult r = quenmore().call(1, in);
    expectCleanSuccess(r, 5, 4, 1);
    // The null test is needed because a failed EXPECT does not stop the function, and the
    // accessors below would then work on a missing output. ASSERT macros cannot be used here, as
    // they return without a value and this function returns one. Callers repeat the null check
    // with ASSERT_NE before reading the path.
    if (r.out(0) != nullptr) {
        EXPECT_EQ(mxGetClassID(r.out(0)), mxINT32_CLASS);
        EXPECT_FALSE(mxIsComplex(r.out(0)));
        // The second input is lnH, so the output needs one entry per row of it, including rows
        // that lie after the last end.
        EXPECT_EQ(mxGetM(r.out(0)), mxGetM(in[1]));
        EXPECT_EQ(mxGetN(r.out(0)), 1u);
    } else {
        ADD_FAILURE() << "no output";
    }
    return r;
}

// Column by column again: the rows of Q are (-0.1, -2.3) and (-1.6, -0.2), roughly the logs of
// (0.9, 0.1) and (0.2, 0.8). Together with the six rows of lnH6 this is a valid input for the end
// 6, so an error case needs to spoil just the part it is about.
Array Q2() { return matrix(2, 2, {-0.1, -1.6, -2.3, -0.2}); }
Array lnH6() { return matrix(6, 2, {-0.7, -2.3, -0.9, -1.2, -0.1, -1.6, -0.7, -0.1, -0.5, -0.4, -2.3, -0.2}); }

struct ErrorCase {
    const char* what;
    int nlhs;
    std::function<std::vector<Array>()> inputs;
    const char* message;
};

// Builds the inputs of a case, makes the call and expects the given message. The cases run before
// this function returns, so their lambdas may capture locals of the calling test by reference.
void runErrorCases(const std::vector<ErrorCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Array> in = c.inputs();
        expectRejectedCleanly(quenmore().call(c.nlhs, raw(in)), c.message);
    }
}

const char* kOutputs = "One output argument required.";
const char* kInputs = "Three input arguments required.";
const char* kQ = "Q is not an N by N matrix (N = # columns in lnH).";
const char* kEnds = "iEnds must be a 1-by-N or N-by-1 matrix.";

TEST(QuenmoreGateway, FixedChecksInTheirOrder) {
    // Cases with two mistakes fix the order: output count, input count, shape of Q, shape of
    // iEnds, and class or storage after those. An iEnds without elements counts as a wrong shape,
    // even when one of its dimensions is 1.
    runErrorCases({
        {"no output", 0, [] { return args(Q2(), lnH6(), scalar(6)); }, kOutputs},
        {"two outputs", 2, [] { return args(Q2(), lnH6(), scalar(6)); }, kOutputs},
        {"no output and two inputs", 0, [] { return args(Q2(), lnH6()); }, kOutputs},
        {"two inputs", 1, [] { return args(Q2(), lnH6()); }, kInputs},
        {"four inputs", 1, [] { return args(Q2(), lnH6(), scalar(6), scalar(6)); }, kInputs},
        {"no inputs", 1, [] { return args(); }, kInputs},
        {"Q (N+1)-by-(N+1)", 1, [] { return args(matrix(3, 3), lnH6(), scalar(6)); }, kQ},
        {"Q N-by-(N+1)", 1, [] { return args(matrix(2, 3), lnH6(), scalar(6)); }, kQ},
        {"Q (N+1)-by-N", 1, [] { return args(matrix(3, 2), lnH6(), scalar(6)); }, kQ},
        {"bad Q before bad iEnds", 1, [] { return args(matrix(2, 3), lnH6(), matrix(2, 2)); }, kQ},
        {"bad Q of another class", 1,
         [] { return args(testing_host::typed(3, 3, mxINT32_CLASS), lnH6(), scalar(6)); }, kQ},
        {"iEnds 0-by-0", 1, [] { return args(Q2(), lnH6(), matrix(0, 0)); }, kEnds},
        {"iEnds 1-by-0", 1, [] { return args(Q2(), lnH6(), matrix(1, 0)); }, kEnds},
        {"iEnds 0-by-1", 1, [] { return args(Q2(), lnH6(), matrix(0, 1)); }, kEnds},
        {"iEnds 2-by-2", 1, [] { return args(Q2(), lnH6(), matrix(2, 2, {3, 6, 4, 5})); }, kEnds},
        {"bad iEnds shape before bad class", 1,
         [] { return args(testing_host::typed(2, 2, mxSINGLE_CLASS), lnH6(), matrix(2, 2)); }, kEnds},
    });
}

TEST(QuenmoreGateway, RejectsWhatWouldBeMisreadAsDoubles) {
    using testing_host::typed;
    // The three flags stand for complex, sparse and backed by memory, in that order, as their use
    // here shows.
    const mxhost::Storage complexStorage{true, false, true};
    const mxhost::Storage sparseStorage{false, true, true};
    // The wrong arrays keep valid shapes so that the shape checks let them pass. The last two
    // cases show that the arguments are tested in the order Q, lnH, iEnds, and that the class of
    // lnH is tested before the NaN among the ends is noticed.
    runErrorCases({
        {"int32 Q", 1, [] { return args(typed(2, 2, mxINT32_CLASS), lnH6(), scalar(6)); }, "Q must be a real, full double matrix."},
        {"complex Q", 1, [&] { return args(typed(2, 2, mxDOUBLE_CLASS, complexStorage), lnH6(), scalar(6)); }, "Q must be a real, full double matrix."},
        {"single lnH", 1, [] { return args(Q2(), typed(6, 2, mxSINGLE_CLASS), scalar(6)); }, "lnH must be a real, full double matrix."},
        {"logical lnH", 1, [] { return args(Q2(), typed(6, 2, mxLOGICAL_CLASS), scalar(6)); }, "lnH must be a real, full double matrix."},
        {"sparse lnH", 1, [&] { return args(Q2(), typed(6, 2, mxDOUBLE_CLASS, sparseStorage), scalar(6)); }, "lnH must be a real, full double matrix."},
        {"char iEnds", 1, [] { return args(Q2(), lnH6(), typed(1, 1, mxCHAR_CLASS)); }, "iEnds must be a real, full double matrix."},
        {"int32 iEnds", 1, [] { return args(Q2(), lnH6(), typed(1, 2, mxINT32_CLASS)); }, "iEnds must be a real, full double matrix."},
        {"sparse iEnds", 1, [&] { return args(Q2(), lnH6(), typed(1, 2, mxDOUBLE_CLASS, sparseStorage)); }, "iEnds must be a real, full double matrix."},
        {"Q is checked before lnH", 1, [&] { return args(typed(2, 2, mxDOUBLE_CLASS, complexStorage), typed(6, 2, mxSINGLE_CLASS), scalar(6)); }, "Q must be a real, full double matrix."},
        {"lnH is checked before the ends", 1, [] { return args(Q2(), typed(6, 2, mxSINGLE_CLASS), scalar(std::nan(""))); }, "lnH must be a real, full double matrix."},
    });
}

TEST(QuenmoreGateway, RejectsSizesBeyondThirtyTwoBitIndices) {
    using testing_host::typed;
    const mxhost::Storage unbacked{false, false, false};
    const char* tooMany = "has more than 2^31-1 elements, which is not supported.";
    // The declared sizes are not backed by memory: touching their data would fault.
    struct Case {
        const char* what;
        std::function<std::vector<Array>()> inputs;
        // A std::string, not a pointer, because the texts are put together from an argument name
        // and a shared tail; a pointer into such a temporary would dangle.
        std::string message;
    };
    // The other arguments fit the narrowed sizes, so a check made after narrowing would find
    // nothing wrong: 2^32 + 3 rows look like 3 and the end 3 fits, 2^32 + 2 columns look like 2
    // and match the 2-by-2 Q, and 2^32 + 1 ends look like one. In the case of 46341 states, lnH
    // has a single row and stays within the limit, so Q is the argument named.
    const std::vector<Case> cases = {
        {"T*N one past the limit", [&] { return args(matrix(2, 2), typed(1073741824, 2, mxDOUBLE_CLASS, unbacked), scalar(1)); },
         std::string("lnH ") + tooMany},
        {"T cut to 3 by the 32-bit count", [&] { return args(matrix(1, 1), typed((mwSize{1} << 32) + 3, 1, mxDOUBLE_CLASS, unbacked), scalar(3)); },
         std::string("lnH ") + tooMany},
        {"N cut to 2 by the 32-bit count", [&] { return args(matrix(2, 2), typed(1, (mwSize{1} << 32) + 2, mxDOUBLE_CLASS, unbacked), scalar(1)); },
         std::string("lnH ") + tooMany},
        {"N*N past the limit", [&] { return args(typed(46341, 46341, mxDOUBLE_CLASS, unbacked), typed(1, 46341, mxDOUBLE_CLASS, unbacked), scalar(1)); },
         std::string("Q ") + tooMany},
        {"K cut to 1 by the 32-bit count", [&] { return args(Q2(), lnH6(), typed(1, (mwSize{1} << 32) + 1, mxDOUBLE_CLASS, unbacked)); },
         std::string("iEnds ") + tooMany},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Array> in = c.inputs();
        expectRejectedCleanly(quenmore().call(1, raw(in)), c.message);
    }
}

TEST(QuenmoreGateway, RejectsEndsThatWouldIndexOutsideTheRows) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const char* range = "iEnds must hold finite values within the 32-bit integer range.";
    const char* order = "iEnds must increase strictly and start at 1 or more.";
    const char* beyond = "iEnds outside range of data.";
    // Ends are cut to integers before they are compared, with T = 6 here. 0.5 becomes 0 and is
    // below 1; 4 and 4.7 both become 4 and do not increase; 6.5 becomes 6 and is accepted, so 7 is
    // the end that fails. In {2, 9, 6} the 9 is reported as beyond the data although the 6 after
    // it also breaks the order. NaN, infinities and values such as 3e9 have no 32-bit integer and
    // must be refused before the conversion.
    const std::vector<std::pair<std::vector<double>, const char*>> cases = {
        {{nan}, range},     {{3, nan}, range},    {{-inf, 6}, range},    {{2, inf}, range},
        {{-3e9, 6}, range}, {{3e9}, range},       {{0, 6}, order},       {{0.5, 6}, order},
        {{-2, 6}, order},   {{4, 4, 6}, order},   {{4, 4.7, 6}, order},  {{5, 3}, order},
        {{7}, beyond},      {{2, 9, 6}, beyond},  {{6.5, 7}, beyond},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ends[0]=" << c.first[0] << " K=" << c.first.size());
        Array Q = Q2(), lnH = lnH6();
        // Each list is passed in both orientations, since a row and a column of ends must be
        // treated alike.
        Array row = testing_host::rowVector(c.first), column = testing_host::columnVector(c.first);
        expectRejectedCleanly(quenmore().call(1, {Q.get(), lnH.get(), row.get()}), c.second);
        expectRejectedCleanly(quenmore().call(1, {Q.get(), lnH.get(), column.get()}), c.second);
    }
}

TEST(QuenmoreGateway, EmptyTraceOrNoStateIsRejected) {
    // A trace without rows has no valid end (every end would lie beyond T), and rows
    // without states have nothing to choose from.
    runErrorCases({
        {"T = 0", 1, [] { return args(matrix(3, 3), matrix(0, 3), scalar(1)); }, "iEnds outside range of data."},
        {"T = 0 with the end 0", 1, [] { return args(matrix(3, 3), matrix(0, 3), scalar(0)); }, "iEnds must increase strictly and start at 1 or more."},
        {"T = 0 and N = 0", 1, [] { return args(matrix(0, 0), matrix(0, 0), scalar(1)); }, "iEnds outside range of data."},
        {"N = 0", 1, [] { return args(matrix(0, 0), matrix(5, 0), testing_host::rowVector({2, 5})); }, "lnH must have at least one column: there is no state to choose."},
        {"N = 0, ends checked first", 1, [] { return args(matrix(0, 0), matrix(5, 0), scalar(6)); }, "iEnds outside range of data."},
    });
}

TEST(QuenmoreGateway, PathsAreTheBestOverAllStatePathsOfEachTrajectory) {
    std::mt19937_64 rng(77);
    const int T = 7, N = 3;
    const auto Qv = oracle::uniformValues(rng, N * N, -3.0, 0.0);
    const auto lnHv = oracle::uniformValues(rng, T * N, -5.0, 1.0);
    Array Q = matrix(N, N, Qv), lnH = matrix(T, N, lnHv);
    // The ends cut the seven rows into rows 0-1, row 2 and rows 3-5, counted from 0, and leave row
    // 6 in no trajectory. The middle one has a single row, so no transition enters its score.
    Array column = testing_host::columnVector({2, 3, 6});
    const CallResult r = decode({Q.get(), lnH.get(), column.get()});
    ASSERT_NE(r.out(0), nullptr);
    const std::vector<std::int32_t> path = ints(r.out(0));
    int s = 0;
    for (int e : {2, 3, 6}) {
        // The range is half open, from s up to but not including e. An end counted from 1 is
        // therefore also the index of the first row of the next trajectory, which the loop uses
        // when it sets s = e.
        const oracle::BestPath want = oracle::bestPath(Qv, lnHv, T, N, s, e);
        // The best path must win by a clear margin. If two paths were nearly tied, rounding could
        // make the module choose the other one and the comparison below would mean nothing.
        ASSERT_GT(want.score - want.runnerUp, 1e-9L);
        // The search by enumeration counts states from 0 and the module from 1, hence the + 1. Its
        // states are indexed from the start of the trajectory, hence t - s.
        for (int t = s; t < e; ++t) EXPECT_EQ(path[t], want.states[t - s] + 1) << "row " << t;
        s = e;
    }
    EXPECT_EQ(path[6], 1) << "the row after the last end";

    // The same ends as a row, and truncated from fractions, give the same path.
    for (const std::vector<double>& ends : {std::vector<double>{2, 3, 6}, {2.5, 3.99, 6.1}}) {
        Array row = testing_host::rowVector(ends);
        const CallResult again = decode({Q.get(), lnH.get(), row.get()});
        ASSERT_NE(again.out(0), nullptr);
        EXPECT_EQ(ints(again.out(0)), path);
    }
    // The inputs are only read.
    EXPECT_EQ(testing_host::values(Q.get()), Qv);
    EXPECT_EQ(testing_host::values(lnH.get()), lnHv);
}

TEST(QuenmoreGateway, SmallestShapes) {
    // T = 1: the first largest entry of the only row, compared as it is (a -Inf
    // there loses, a tie goes to the lower state).
    {
        // The first column is -Inf and the other two tie at 0.5. The lower of the tied states
        // wins, index 1 counted from 0, which is returned as 2.
        Array Q = matrix(3, 3), lnH = matrix(1, 3, {-std::numeric_limits<double>::infinity(), 0.5, 0.5});
        Array ends = scalar(1);
        const CallResult r = decode({Q.get(), lnH.get(), ends.get()});
        ASSERT_NE(r.out(0), nullptr);
        EXPECT_EQ(ints(r.out(0)), (std::vector<std::int32_t>{2}));
    }
    // N = 1: every row is state 1, also those after the last end.
    {
        // With one state there is nothing to choose, so the NaN in the third row cannot change the
        // path. The fourth row lies after the last end and gets 1 too, the value given to such
        // rows.
        Array Q = scalar(-0.5), lnH = matrix(4, 1, {-1, -2, std::nan(""), 0});
        Array ends = testing_host::rowVector({1, 3});
        const CallResult r = decode({Q.get(), lnH.get(), ends.get()});
        ASSERT_NE(r.out(0), nullptr);
        EXPECT_EQ(ints(r.out(0)), (std::vector<std::int32_t>{1, 1, 1, 1}));
    }
}

}  // namespace
