// corvash.mexa64 loaded and called through the stand-in host.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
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

// The module is loaded on the first call and that one instance serves every test in this file, so
// a call that left state behind in the module would be seen by the tests after it.
const Module& corvash() {
    static Module m(testing_host::modulePath("corvash"));
    return m;
}

// Owns the three arguments; `all()` only lends pointers, in the order the module takes them: Q, H,
// iEnds. The struct must outlive the returned vector, and a member has to be replaced before
// `all()` is called, or the vector still points at the old array.
struct Inputs {
    Array Q, H, ends;
    std::vector<const mxArray*> all() const { return {Q.get(), H.get(), ends.get()}; }
};

// A valid 6-by-2 problem with two trajectories.
Inputs valid() {
    // Values run down the columns, so Q is [0.9 0.1; 0.2 0.8] and each of its rows sums to 1. The
    // ends 4 and 6 split the six rows of H into rows 1-4 and rows 5-6.
    return {testing_host::matrix(2, 2, {0.9, 0.2, 0.1, 0.8}),
            testing_host::matrix(6, 2, {0.5, 0.1, 0.4, 0.3, 0.9, 0.2, 0.5, 0.9, 0.6, 0.7, 0.1, 0.8}),
            testing_host::rowVector({4, 6})};
}

// `inputs` is a factory rather than a list of arrays: each case builds its arguments when its turn
// comes and drops them afterwards.
struct ErrorCase {
    const char* what;
    int nlhs;
    std::function<std::vector<Array>()> inputs;
    const char* message;
};

// Moves each Array into the vector one by one, because a braced initializer list would copy its
// elements. The arguments are used up by the call.
std::vector<Array> with(Array Q, Array H, Array ends) {
    std::vector<Array> v;
    v.push_back(std::move(Q));
    v.push_back(std::move(H));
    v.push_back(std::move(ends));
    return v;
}

// Several cases break two rules at once, and the expected message shows which check must win:
// output count, then input count, then the shape of iEnds, then the shape of Q, then the last end
// against the rows of H.
TEST(CorvashGateway, ArgumentErrorsInTheirOrder) {
    using testing_host::matrix;
    using testing_host::rowVector;
    using testing_host::scalar;
    const Array goodQ = matrix(2, 2, {0.9, 0.2, 0.1, 0.8});
    // T is 5 here, so 5 is the highest last end allowed. The 5.5 case must be refused although it
    // would truncate to 5, which means the last end is compared before truncation.
    auto H = [] { return matrix(5, 2); };
    // Builds a new Q for each case, since `with` moves its arguments away.
    auto Q2 = [] { return matrix(2, 2, {0.9, 0.2, 0.1, 0.8}); };
    // The factories capture the local lambdas by reference, which holds only because they are run
    // inside this test body.
    const std::vector<ErrorCase> cases = {
        {"four outputs", 4, [&] { return with(Q2(), H(), scalar(5)); }, "At most three output arguments can be handled."},
        {"four outputs, two inputs", 4,
         [&] { std::vector<Array> v; v.push_back(Q2()); v.push_back(H()); return v; },
         "At most three output arguments can be handled."},
        {"two inputs", 1, [&] { std::vector<Array> v; v.push_back(Q2()); v.push_back(H()); return v; },
         "Three input arguments required."},
        {"four inputs", 3,
         [&] { auto v = with(Q2(), H(), scalar(5)); v.push_back(scalar(1)); return v; },
         "Three input arguments required."},
        {"iEnds 1-by-0", 1, [&] { return with(Q2(), H(), matrix(1, 0)); }, "iEnds must be a 1-by-N or N-by-1 matrix."},
        {"iEnds 0-by-1", 1, [&] { return with(Q2(), H(), matrix(0, 1)); }, "iEnds must be a 1-by-N or N-by-1 matrix."},
        {"iEnds 0-by-0", 1, [&] { return with(Q2(), H(), matrix(0, 0)); }, "iEnds must be a 1-by-N or N-by-1 matrix."},
        {"iEnds 2-by-2", 1, [&] { return with(Q2(), H(), matrix(2, 2, {1, 2, 3, 4})); }, "iEnds must be a 1-by-N or N-by-1 matrix."},
        {"bad iEnds shape before bad Q", 1, [&] { return with(matrix(3, 3), H(), matrix(2, 2)); }, "iEnds must be a 1-by-N or N-by-1 matrix."},
        {"Q (N+1)-by-(N+1)", 1, [&] { return with(matrix(3, 3), H(), scalar(5)); }, "Q is not an N by N matrix."},
        {"Q N-by-(N+1)", 1, [&] { return with(matrix(2, 3), H(), scalar(5)); }, "Q is not an N by N matrix."},
        {"bad Q before end beyond T", 1, [&] { return with(matrix(2, 3), H(), scalar(9)); }, "Q is not an N by N matrix."},
        {"last end T + 0.5", 1, [&] { return with(Q2(), H(), scalar(5.5)); }, "iEnds outside range of data."},
        {"last end beyond T, column list", 0, [&] { return with(Q2(), H(), testing_host::columnVector({2, 7})); }, "iEnds outside range of data."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Array> in = c.inputs();
        // These are borrowed pointers: `in` has to stay alive until the call has returned.
        std::vector<const mxArray*> raw;
        for (const auto& a : in) raw.push_back(a.get());
        expectRejectedCleanly(corvash().call(c.nlhs, raw), c.message);
    }
    (void)goodQ;
    (void)rowVector;
}

// Each replacement keeps the shape of the argument it stands for, so the shape checks pass and
// only the class or storage can cause the refusal. Read as 8-byte doubles, the 4-byte elements of
// a single or int32 array would run past its data, and a sparse array does not store its elements
// one after another by row and column.
TEST(CorvashGateway, RejectsWhatWouldBeMisreadAsDoubles) {
    using testing_host::typed;
    struct Case {
        const char* what;
        // Position in the argument list: 0 is Q, 1 is H, 2 is iEnds.
        int slot;
        mxClassID classid;
        // The flags are given in the order complex, sparse, backed by memory.
        mxhost::Storage storage;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"int32 Q", 0, mxINT32_CLASS, {}, "Q must be a real, full double matrix."},
        {"single H", 1, mxSINGLE_CLASS, {}, "H must be a real, full double matrix."},
        {"logical H", 1, mxLOGICAL_CLASS, {}, "H must be a real, full double matrix."},
        {"char iEnds", 2, mxCHAR_CLASS, {}, "iEnds must be a real, full double matrix."},
        {"int32 iEnds", 2, mxINT32_CLASS, {}, "iEnds must be a real, full double matrix."},
        {"complex Q", 0, mxDOUBLE_CLASS, {true, false, true}, "Q must be a real, full double matrix."},
        {"sparse H", 1, mxDOUBLE_CLASS, {false, true, true}, "H must be a real, full double matrix."},
        {"sparse iEnds", 2, mxDOUBLE_CLASS, {false, true, true}, "iEnds must be a real, full double matrix."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Inputs in = valid();
        // Matches the shapes of `valid()`: slot 0 gives 2-by-2, slot 1 gives 6-by-2 and slot 2
        // gives 1-by-2.
        const mwSize m = c.slot == 2 ? 1 : (c.slot == 0 ? 2 : 6);
        const mwSize n = c.slot == 2 ? 2 : 2;
        Array replacement = typed(m, n, c.classid, c.storage);
        if (c.slot == 2 && c.storage.backed && !c.storage.sparse && c.classid == mxDOUBLE_CLASS) {
            mxGetPr(replacement.get())[1] = 6;
        }
        std::vector<const mxArray*> raw = in.all();
        // Only the borrowed pointer is swapped; `in` still owns the original array and
        // `replacement` owns the new one, and both live until the end of the iteration.
        raw[static_cast<std::size_t>(c.slot)] = replacement.get();
        expectRejectedCleanly(corvash().call(3, raw), c.message);
    }
}

TEST(CorvashGateway, RejectsSizesBeyondThirtyTwoBitIndices) {
    const mxhost::Storage unbacked{false, false, false};
    struct Case {
        const char* what;
        // 1073741824 * 2 is 2^31, one more than a signed 32-bit index can hold. 2^32 + 3 is the
        // other trap: its low 32 bits are 3, so a count cut to 32 bits would look like a small,
        // valid H.
        mwSize T, N;
        const char* message;
    };
    // The declared sizes are never backed by memory: a module that indexed into
    // them would fault at once.
    const std::vector<Case> cases = {
        {"T*N one past the limit", 1073741824, 2, "H has more than 2^31-1 elements, which is not supported."},
        {"T beyond 32 bits", (mwSize{1} << 32) + 3, 1, "H has more than 2^31-1 elements, which is not supported."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Array H = testing_host::typed(c.T, c.N, mxDOUBLE_CLASS, unbacked);
        // Q has the right shape for N and real memory, which leaves the size of H as the only
        // thing to refuse.
        Array Q = testing_host::matrix(c.N, c.N);
        // An end of 1 lies within the rows even if T is cut to 32 bits, so the check on the last
        // end cannot hide the size check.
        Array ends = testing_host::scalar(1);
        expectRejectedCleanly(corvash().call(1, {Q.get(), H.get(), ends.get()}), c.message);
    }
    // N*N beyond the limit: a 46341-by-46341 Q, declared only.
    Array H = testing_host::typed(1, 46341, mxDOUBLE_CLASS, unbacked);
    // 46341 * 46341 is 2147488281, just over 2147483647, while 46340 squared still fits. H has a
    // single row, so its own 46341 elements pass and the check on Q is reached.
    Array Q = testing_host::typed(46341, 46341, mxDOUBLE_CLASS, unbacked);
    Array ends = testing_host::scalar(1);
    expectRejectedCleanly(corvash().call(1, {Q.get(), H.get(), ends.get()}),
                          "Q has more than 2^31-1 elements, which is not supported.");
}

// Everything but the ends is valid here, with T = 6. The ends are used as row numbers, so each
// must be finite, in range and above the one before it once truncated.
TEST(CorvashGateway, RejectsEndsThatWouldIndexOutsideTheRows) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // NaN compares false with any number, so a plain "last end > T" test would let it through. 0.5
    // truncates to 0, below the first row, and 4.7 truncates to 4, repeating the end before it. In
    // {9, 6} the last end is fine, and 9 must be reported as out of range before the drop to 6 is
    // reported as an order error.
    const std::vector<std::pair<std::vector<double>, const char*>> cases = {
        {{nan}, "iEnds must hold finite values within the 32-bit integer range."},
        {{3, nan}, "iEnds must hold finite values within the 32-bit integer range."},
        {{-inf, 6}, "iEnds must hold finite values within the 32-bit integer range."},
        {{-3e9, 6}, "iEnds must hold finite values within the 32-bit integer range."},
        {{0, 6}, "iEnds must increase strictly and start at 1 or more."},
        {{0.5, 6}, "iEnds must increase strictly and start at 1 or more."},
        {{-2, 6}, "iEnds must increase strictly and start at 1 or more."},
        {{4, 4, 6}, "iEnds must increase strictly and start at 1 or more."},
        {{4, 4.7, 6}, "iEnds must increase strictly and start at 1 or more."},
        {{9, 6}, "iEnds outside range of data."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ends[0]=" << c.first[0] << " K=" << c.first.size());
        Inputs in = valid();
        // The old ends are released here, so the pointers are collected only afterwards, in the
        // call.
        in.ends = testing_host::rowVector(c.first);
        expectRejectedCleanly(corvash().call(3, in.all()), c.second);
    }
}

TEST(CorvashGateway, EachOutputCountCreatesWhatItReturnsAndDestroysTheScratch) {
    for (int nlhs = 0; nlhs <= 3; ++nlhs) {
        SCOPED_TRACE(nlhs);
        Inputs in = valid();
        const CallResult r = corvash().call(nlhs, in.all());
        ASSERT_FALSE(r.raised) << r.message;
        // With nlhs = 0 one output is still produced, as MATLAB lets a function set plhs[0] for
        // `ans`.
        const std::size_t outputs = nlhs <= 1 ? 1 : static_cast<std::size_t>(nlhs);
        // The counts are arrays created, destroyed and returned. Three scratch arrays come with
        // every call, so nlhs = 2 creates 5, destroys 3 and returns 2.
        testing_host::expectCleanSuccess(r, outputs + 3, 3, outputs);
        ASSERT_NE(r.out(0), nullptr) << "plhs[0] is set even for nlhs = 0";
        EXPECT_EQ(mxGetM(r.out(0)), 1u);
        EXPECT_EQ(mxGetN(r.out(0)), 1u);
        // The second output is N-by-N, the shape of Q.
        if (nlhs >= 2) {
            EXPECT_EQ(mxGetM(r.out(1)), 2u);
            EXPECT_EQ(mxGetN(r.out(1)), 2u);
        }
        // The third output is T-by-N, the shape of H.
        if (nlhs == 3) {
            EXPECT_EQ(mxGetM(r.out(2)), 6u);
            EXPECT_EQ(mxGetN(r.out(2)), 2u);
        }
    }
}

TEST(CorvashGateway, ResultsMatchTheSumOverAllStatePaths) {
    std::mt19937_64 rng(99);
    // Kept small because the reference sums over all state paths: trajectories of 2, 1 and 4 rows
    // with three states have 9, 3 and 81 of them.
    const int T = 7, N = 3;
    // The lower bound of 0.05 keeps every path's weight above zero. The rows of Q are not scaled
    // to sum to 1, so the match must hold without that.
    const auto Qv = oracle::uniformValues(rng, N * N, 0.05, 1.0);
    const auto Hv = oracle::uniformValues(rng, T * N, 0.05, 2.0);
    Array Q = testing_host::matrix(N, N, Qv);
    Array H = testing_host::matrix(T, N, Hv);
    // The middle trajectory is row 3 alone, which has no transition to count.
    Array ends = testing_host::columnVector({2, 3, 7});
    const CallResult r = corvash().call(3, {Q.get(), H.get(), ends.get()});
    ASSERT_FALSE(r.raised) << r.message;
    const auto want = oracle::forwardBackward(Qv, Hv, T, N, {2, 3, 7});
    EXPECT_NEAR(mxGetPr(r.out(0))[0], want.L, 1e-12);
    const auto counts = testing_host::values(r.out(1));
    const auto gamma = testing_host::values(r.out(2));
    for (int k = 0; k < N * N; ++k) EXPECT_NEAR(counts[k], want.counts[k], 1e-12);
    for (int n = 0; n < T * N; ++n) EXPECT_NEAR(gamma[n], want.gamma[n], 1e-12);

    // The same ends as a row, and two outputs, give the same bits.
    Array endsRow = testing_host::rowVector({2, 3, 7});
    // The comparisons below are exact, not near: the orientation of the ends and the number of
    // outputs must not change the arithmetic.
    const CallResult row = corvash().call(3, {Q.get(), H.get(), endsRow.get()});
    const CallResult two = corvash().call(2, {Q.get(), H.get(), endsRow.get()});
    EXPECT_EQ(testing_host::values(row.out(2)), gamma);
    EXPECT_EQ(testing_host::values(two.out(1)), counts);
    EXPECT_EQ(two.out(2), nullptr);
}

TEST(CorvashGateway, LastEndBelowTLeavesTheTailUncovered) {
    std::mt19937_64 rng(5);
    Array Q = testing_host::matrix(2, 2, oracle::uniformValues(rng, 4, 0.1, 1.0));
    Array H = testing_host::matrix(5, 2, oracle::uniformValues(rng, 10, 0.1, 1.0));
    for (double last : {3.0, 4.5}) {  // 4.5 is accepted and truncated to 4
        SCOPED_TRACE(last);
        Array ends = testing_host::scalar(last);
        const CallResult r = corvash().call(3, {Q.get(), H.get(), ends.get()});
        ASSERT_FALSE(r.raised) << r.message;
        // Truncates as the module is expected to: 3.0 covers 3 rows and 4.5 covers 4.
        const int covered = static_cast<int>(last);
        const auto counts = testing_host::values(r.out(1));
        // Each step between two covered rows spreads a total weight of 1 over the four state
        // pairs, so 3 rows give a sum of 2 and 4 rows a sum of 3.
        EXPECT_NEAR(counts[0] + counts[1] + counts[2] + counts[3], covered - 1, 1e-13);
        const auto gamma = testing_host::values(r.out(2));
        for (int t = 0; t < 5; ++t) {
            // Index t below 5 reads the first column of gamma. With 3 rows covered, rows 0 to 2
            // hold numbers and rows 3 and 4 must be NaN, not zero.
            EXPECT_EQ(std::isnan(gamma[t]), t >= covered) << "row " << t;
        }
    }
    // The last end equal to T is accepted.
    Array endsT = testing_host::scalar(5);
    EXPECT_FALSE(corvash().call(1, {Q.get(), H.get(), endsT.get()}).raised);
}

TEST(CorvashGateway, NoStatesGivesEmptyOutputsAndMinusInfinity) {
    Array Q = testing_host::matrix(0, 0);
    // H has no elements but still has four rows, so an end of 4 is within range.
    Array H = testing_host::matrix(4, 0);
    Array ends = testing_host::scalar(4);
    const CallResult r = corvash().call(3, {Q.get(), H.get(), ends.get()});
    ASSERT_FALSE(r.raised) << r.message;
    // With no state there is no path, the sum over paths is 0, and its logarithm is minus
    // infinity.
    EXPECT_EQ(mxGetPr(r.out(0))[0], -std::numeric_limits<double>::infinity());
    EXPECT_EQ(mxGetM(r.out(1)) * mxGetN(r.out(1)), 0u);
    // The posterior output keeps the row count of H even though it has no columns.
    EXPECT_EQ(mxGetM(r.out(2)), 4u);
    EXPECT_EQ(mxGetN(r.out(2)), 0u);
    EXPECT_EQ(r.leaked, 0u);
}

}  // namespace
