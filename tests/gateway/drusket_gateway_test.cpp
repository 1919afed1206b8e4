// drusket.mexa64 loaded and called through the stand-in host.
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

// One loaded module is shared by all the tests below, built at the first call.
const Module& drusket() {
    static Module m(testing_host::modulePath("drusket"));
    return m;
}

// A call that must succeed: one T-by-1 double output returned, the four scratch
// arrays destroyed, nothing else left behind.
CallResult decode(const std::vector<const mxArray*>& in) {
    CallResult r = drusket().call(1, in);
    // Five arrays are created: four are destroyed and one is returned.
    expectCleanSuccess(r, 5, 4, 1);
    // The check keeps the mxGet calls off a null pointer. An ASSERT macro cannot be used here,
    // because it returns without a value and this function returns a result; callers therefore
    // assert on `out(0)` themselves before reading it.
    if (r.out(0) != nullptr) {
        EXPECT_EQ(mxGetClassID(r.out(0)), mxDOUBLE_CLASS);
        EXPECT_FALSE(mxIsComplex(r.out(0)));
        // `in[1]` is lnqst, whose row count is the length of the path.
        EXPECT_EQ(mxGetM(r.out(0)), mxGetM(in[1]));
        EXPECT_EQ(mxGetN(r.out(0)), 1u);
    } else {
        ADD_FAILURE() << "no output";
    }
    return r;
}

// By columns, so the matrix is [-0.1 -2.3; -1.6 -0.2]: log values, close to the logs of 0.9, 0.1,
// 0.2 and 0.8.
Array Q2() { return matrix(2, 2, {-0.1, -1.6, -2.3, -0.2}); }
// T = 5 and N = 2. The error cases use it as the valid partner of a bad argument, so its shape
// matters and its values do not.
Array lnqst5() { return matrix(5, 2, {-0.7, -2.3, -0.9, -1.2, -0.1, -0.7, -0.1, -0.5, -0.4, -2.3}); }

struct ErrorCase {
    const char* what;
    int nlhs;
    std::function<std::vector<Array>()> inputs;
    // A std::string, since some expected messages are put together at run time from an argument
    // name and a common ending.
    std::string message;
};

void runErrorCases(const std::vector<ErrorCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Holds the arrays that `raw(in)` only points to, so it must live through the call and the
        // checks.
        const std::vector<Array> in = c.inputs();
        const CallResult r = drusket().call(c.nlhs, raw(in));
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.created, 0u) << "a rejected call must create nothing";
        EXPECT_TRUE(r.faults.empty());
        EXPECT_TRUE(r.inputsIntact);
    }
}

// The expected order is output count, input count, shape of Q, class and storage of Q and then of
// lnqst, and the size and state checks after those. A 1-by-1 int32 Q breaks two rules and must get
// the shape message.
TEST(DrusketGateway, ArgumentErrorsInTheirOrder) {
    using testing_host::typed;
    const char* outputs = "One output argument required.";
    const char* inputs = "Two input argument required.";
    const char* q = "Q is not an N by N matrix (N = # columns in lnqst).";
    const mxhost::Storage complexStorage{true, false, true};
    const mxhost::Storage sparseStorage{false, true, true};
    // Declares a size without any data behind it, which lets the limits be tested without
    // gigabytes of memory.
    const mxhost::Storage unbacked{false, false, false};
    const std::string tooMany = " has more than 2^31-1 elements, which is not supported.";
    // The lambdas with [&] refer to the locals above; they are run before `runErrorCases` returns,
    // so the references stay valid. In the two cut cases Q fits the low 32 bits of lnqst's size (N
    // = 1, and N = 2 from 2^32 + 2), so the call looks valid unless the full size is checked.
    runErrorCases({
        {"no output", 0, [] { return args(Q2(), lnqst5()); }, outputs},
        {"two outputs", 2, [] { return args(Q2(), lnqst5()); }, outputs},
        {"two outputs and three inputs", 2, [] { return args(Q2(), lnqst5(), scalar(5)); }, outputs},
        {"one input", 1, [] { return args(Q2()); }, inputs},
        {"three inputs", 1, [] { return args(Q2(), lnqst5(), scalar(5)); }, inputs},
        {"Q (N+1)-by-(N+1)", 1, [] { return args(matrix(3, 3), lnqst5()); }, q},
        {"Q N-by-(N+1)", 1, [] { return args(matrix(2, 3), lnqst5()); }, q},
        {"Q (N+1)-by-N", 1, [] { return args(matrix(3, 2), lnqst5()); }, q},
        {"bad Q of another class", 1, [] { return args(typed(1, 1, mxINT32_CLASS), lnqst5()); }, q},
        // Our own checks, after the fixed ones.
        {"int32 Q", 1, [] { return args(typed(2, 2, mxINT32_CLASS), lnqst5()); }, "Q must be a real, full double matrix."},
        {"complex Q", 1, [&] { return args(typed(2, 2, mxDOUBLE_CLASS, complexStorage), lnqst5()); }, "Q must be a real, full double matrix."},
        {"single lnqst", 1, [] { return args(Q2(), typed(5, 2, mxSINGLE_CLASS)); }, "lnqst must be a real, full double matrix."},
        {"sparse lnqst", 1, [&] { return args(Q2(), typed(5, 2, mxDOUBLE_CLASS, sparseStorage)); }, "lnqst must be a real, full double matrix."},
        {"Q is checked before lnqst", 1, [] { return args(typed(2, 2, mxCHAR_CLASS), typed(5, 2, mxLOGICAL_CLASS)); }, "Q must be a real, full double matrix."},
        {"T*N one past the limit", 1, [&] { return args(matrix(2, 2), typed(1073741824, 2, mxDOUBLE_CLASS, unbacked)); }, "lnqst" + tooMany},
        {"T cut to 3 by the 32-bit count", 1, [&] { return args(scalar(0), typed((mwSize{1} << 32) + 3, 1, mxDOUBLE_CLASS, unbacked)); }, "lnqst" + tooMany},
        {"N cut to 2 by the 32-bit count", 1, [&] { return args(Q2(), typed(1, (mwSize{1} << 32) + 2, mxDOUBLE_CLASS, unbacked)); }, "lnqst" + tooMany},
        {"N*N past the limit", 1, [&] { return args(typed(46341, 46341, mxDOUBLE_CLASS, unbacked), typed(1, 46341, mxDOUBLE_CLASS, unbacked)); }, "Q" + tooMany},
        {"rows but no state", 1, [] { return args(matrix(0, 0), matrix(4, 0)); }, "lnqst must have at least one column: there is no state to choose."},
        {"one row but no state", 1, [] { return args(matrix(0, 0), matrix(1, 0)); }, "lnqst must have at least one column: there is no state to choose."},
    });
}

// With no rows there is nothing to choose, so even N = 0 succeeds here, while rows without a state
// are refused in the error cases above.
TEST(DrusketGateway, EmptyTraceGivesAnEmptyPath) {
    for (int N : {3, 0}) {
        SCOPED_TRACE(N);
        Array Q = matrix(N, N), lnqst = matrix(0, N);
        const CallResult r = decode({Q.get(), lnqst.get()});
        ASSERT_NE(r.out(0), nullptr);
        EXPECT_EQ(mxGetM(r.out(0)), 0u);
    }
}

TEST(DrusketGateway, PathIsTheBestOverAllStatePaths) {
    std::mt19937_64 rng(1234);
    for (int N = 1; N <= 3; ++N) {
        SCOPED_TRACE(N);
        // At most 3^6 = 729 paths, few enough for the reference to try them all.
        const int T = 6;
        const auto Qv = oracle::uniformValues(rng, N * N, -3.0, 0.0);
        // Log values may be positive: lnqst is not limited to logs of probabilities.
        const auto lnqstv = oracle::uniformValues(rng, T * N, -5.0, 1.0);
        Array Q = matrix(N, N, Qv), lnqst = matrix(T, N, lnqstv);
        const CallResult r = decode({Q.get(), lnqst.get()});
        ASSERT_NE(r.out(0), nullptr);
        const std::vector<double> path = testing_host::values(r.out(0));
        const oracle::BestPath want = oracle::bestPath(Qv, lnqstv, T, N, 0, T);
        // This checks the test data, not drusket. If the two best paths scored almost the same,
        // rounding could pick either and the row by row comparison would mean nothing. N = 1 is
        // exempt because it has only one path and so no runner-up.
        ASSERT_TRUE(N == 1 || want.score - want.runnerUp > 1e-9L);
        // The reference numbers states from 0, drusket from 1.
        for (int t = 0; t < T; ++t) EXPECT_EQ(path[t], want.states[t] + 1.0) << "row " << t;
        EXPECT_EQ(testing_host::values(Q.get()), Qv) << "inputs are only read";
        EXPECT_EQ(testing_host::values(lnqst.get()), lnqstv);
    }
}

TEST(DrusketGateway, ImpossibleStatesLoseInEveryRowTheLastIncluded) {
    // -Inf emissions (states that cannot give the row) in the first, a middle and
    // the last row: the path is the best over all state paths, the last row's -Inf
    // only losing although drusket centres that row too.
    const double inf = std::numeric_limits<double>::infinity();
    // By columns: [-0.2 -1.2; -1.7 -0.4]. Staying in a state costs less than leaving it, but the
    // -Inf entries below force state 2, then 1, and state 2 at the end.
    const std::vector<double> Qv = {-0.2, -1.7, -1.2, -0.4};
    // rows (-Inf -1), (-1 -Inf), (0 -2), (-Inf 0)
    const std::vector<double> lnqstv = {-inf, -1, 0, -inf, -1, -inf, -2, 0};
    Array Q = matrix(2, 2, Qv), lnqst = matrix(4, 2, lnqstv);
    const CallResult r = decode({Q.get(), lnqst.get()});
    ASSERT_NE(r.out(0), nullptr);
    const oracle::BestPath want = oracle::bestPath(Qv, lnqstv, 4, 2, 0, 4);
    // The best path scores -1 - 1.7 - 1 - 0.2 + 0 - 1.2 + 0 = -5.1 and the only other finite one
    // -7.3, so the winner is clear by 2.2.
    ASSERT_GT(want.score - want.runnerUp, 1e-9L);
    std::vector<double> states;
    for (int s : want.states) states.push_back(s + 1.0);
    EXPECT_EQ(testing_host::values(r.out(0)), states);
    // Only row 2 has a choice: staying in state 1 there (-0.2 - 1.2) beats leaving it
    // (-1.2 - 2 - 0.4).
    EXPECT_EQ(states, (std::vector<double>{2, 1, 1, 2}));
}

}  // namespace
