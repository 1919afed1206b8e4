// Every gateway at the 32-bit limits: sizes are held as 32-bit signed integers and
// flat indices formed in 32 bits, so a call one element past 2^31 - 1 (or with a
// dimension whose low 32 bits look like a valid size) must be refused before any
// array exists, and a call at the limit must get past every size check.
//
// Inputs with more elements than a test can hold are declared only: the stand-in
// host reports their size but holds no data, so any read of them faults at once.
// At the limit itself a call within the rules would read its 2^31 - 1 elements; it
// is shown here in the two ways that need no such memory: a later check that
// reads no state matrix refuses it (so the size checks passed it), or the matrix
// has rows at the limit and no column, which is a real call that runs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "module_runner.h"

using testing_host::Array;
using testing_host::CallResult;
using testing_host::Module;

namespace {

constexpr mwSize kLimit = 2147483647;  // 2^31 - 1
constexpr mwSize k2to30 = mwSize{1} << 30;
constexpr mwSize k2to31 = mwSize{1} << 31;
constexpr mwSize k2to32 = mwSize{1} << 32;

Array declared(mwSize m, mwSize n) { return testing_host::typed(m, n, mxDOUBLE_CLASS, {false, false, false}); }
Array zeros(mwSize m, mwSize n) { return testing_host::matrix(m, n); }
Array row(const std::vector<double>& v) { return testing_host::rowVector(v); }
Array scalar(double v) { return testing_host::scalar(v); }

const Module& module(const std::string& name) {
    static std::vector<std::pair<std::string, std::unique_ptr<Module>>> loaded;
    for (const auto& m : loaded) {
        if (m.first == name) return *m.second;
    }
    loaded.emplace_back(name, std::make_unique<Module>(testing_host::modulePath(name)));
    return *loaded.back().second;
}

struct Case {
    const char* what;
    int nlhs;
    std::function<std::vector<Array>()> inputs;
    const char* message;
};

template <class... A>
std::vector<Array> args(A... a) {
    std::vector<Array> v;
    (v.push_back(std::move(a)), ...);
    return v;
}

void expectRefused(const std::string& kernel, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(kernel + ": " + c.what);
        const std::vector<Array> in = c.inputs();
        std::vector<const mxArray*> raw;
        for (const auto& a : in) raw.push_back(a.get());
        const CallResult r = module(kernel).call(c.nlhs, raw);
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.created, 0u) << "refused only after creating arrays";
        EXPECT_TRUE(r.faults.empty());
        EXPECT_TRUE(r.inputsIntact);
    }
}

const char* const kEndsOrder = "iEnds must increase strictly and start at 1 or more.";

TEST(LimitsGateway, CorvashRefusesSizesPastTheLimitAndPassesTheLimit) {
    expectRefused("corvash", {
        {"T*N = 2^31", 1, [] { return args(zeros(2, 2), declared(k2to30, 2), scalar(1)); },
         "H has more than 2^31-1 elements, which is not supported."},
        // Held in 32 bits, 2^31 rows are -2^31: the last end lies beyond them.
        {"T = 2^31", 1, [] { return args(zeros(1, 1), declared(k2to31, 1), scalar(1)); }, "iEnds outside range of data."},
        {"T = 2^32 + 5 looks like 5", 1, [] { return args(zeros(2, 2), declared(k2to32 + 5, 2), scalar(5)); },
         "H has more than 2^31-1 elements, which is not supported."},
        {"N = 2^32 + 2 looks like 2", 1, [] { return args(zeros(2, 2), declared(5, k2to32 + 2), scalar(5)); },
         "H has more than 2^31-1 elements, which is not supported."},
        {"N*N = 46341^2", 1, [] { return args(declared(46341, 46341), zeros(1, 46341), scalar(1)); },
         "Q has more than 2^31-1 elements, which is not supported."},
        {"K = 2^32 + 1 looks like 1", 1, [] { return args(zeros(2, 2), zeros(5, 2), declared(1, k2to32 + 1)); },
         "iEnds has more than 2^31-1 elements, which is not supported."},
        {"an end below the 32-bit range", 1, [] { return args(zeros(2, 2), zeros(5, 2), row({-2147483649.0, 5})); },
         "iEnds must hold finite values within the 32-bit integer range."},
        // At the limit: the size checks pass, and the order of the ends, which reads
        // no state matrix, refuses the call. The last end equals T = 2^31 - 1.
        {"T*N = 2^31 - 1", 3, [] { return args(zeros(1, 1), declared(kLimit, 1), row({5, 3, 2147483647.0})); }, kEndsOrder},
        {"N*N = 46340^2 < 2^31 - 1", 3, [] { return args(declared(46340, 46340), zeros(0, 46340), scalar(0)); }, kEndsOrder},
    });

    // 2^31 - 1 rows and no state: a real call. Every covered row adds log(0). (The
    // posteriors would visit every one of the rows: seconds, for nothing more.)
    Array Q = zeros(0, 0), H = zeros(kLimit, 0), ends = row({1, 3});
    for (int nlhs : {1, 2}) {
        SCOPED_TRACE(nlhs);
        const CallResult r = module("corvash").call(nlhs, {Q.get(), H.get(), ends.get()});
        ASSERT_FALSE(r.raised) << r.message;
        EXPECT_EQ(mxGetPr(r.out(0))[0], -std::numeric_limits<double>::infinity());
        EXPECT_EQ(r.returned, static_cast<std::size_t>(nlhs));
        EXPECT_EQ(r.leaked, 0u);
        EXPECT_TRUE(r.faults.empty());
    }
}

TEST(LimitsGateway, PelmoriaRefusesSizesPastTheLimit) {
    // At the limit pelmoria creates three T-by-1 arrays of 16 GB each before it
    // can tell anything more: there is no call at 2^31 - 1 rows to show without them.
    expectRefused("pelmoria", {
        {"T*N = 2^31", 5, [] { return args(zeros(2, 2), declared(k2to30, 2)); },
         "qst has more than 2^31-1 elements, which is not supported."},
        {"T = 2^31", 5, [] { return args(zeros(1, 1), declared(k2to31, 1)); },
         "qst has more than 2^31-1 elements, which is not supported."},
        {"T = 2^32 + 3 looks like 3", 5, [] { return args(zeros(2, 2), declared(k2to32 + 3, 2)); },
         "qst has more than 2^31-1 elements, which is not supported."},
        {"N = 2^32 + 2 looks like 2", 5, [] { return args(zeros(2, 2), declared(3, k2to32 + 2)); },
         "qst has more than 2^31-1 elements, which is not supported."},
        {"N*N = 46341^2", 5, [] { return args(declared(46341, 46341), zeros(1, 46341)); },
         "Q has more than 2^31-1 elements, which is not supported."},
    });
}

TEST(LimitsGateway, TilberyRefusesSizesPastTheLimitAndRunsAtTheLimit) {
    expectRefused("tilbery", {
        {"T*N = 2^31", 1,
         [] { return args(declared(k2to30, 2), declared(k2to30, 2), declared(k2to30, 2), zeros(2, 2)); },
         "alpha has more than 2^31-1 elements, which is not supported."},
        // alpha's 2^32 + 3 rows look like the 3 of beta and qst in 32 bits.
        {"T = 2^32 + 3 looks like 3", 1,
         [] { return args(declared(k2to32 + 3, 2), zeros(3, 2), zeros(3, 2), zeros(2, 2)); },
         "alpha has more than 2^31-1 elements, which is not supported."},
        // The other way round the 64-bit comparison tells them apart.
        {"beta with 2^32 + 3 rows", 1,
         [] { return args(zeros(3, 2), declared(k2to32 + 3, 2), zeros(3, 2), zeros(2, 2)); },
         "Beta has different size than alpha."},
        {"N*N = 46341^2", 1,
         [] { return args(zeros(0, 46341), zeros(0, 46341), zeros(0, 46341), declared(46341, 46341)); },
         "Q has more than 2^31-1 elements, which is not supported."},
    });

    // 2^31 - 1 rows and no state: a real call over every step.
    Array a = zeros(kLimit, 0), b = zeros(kLimit, 0), q = zeros(kLimit, 0), Q = zeros(0, 0);
    const CallResult r = module("tilbery").call(1, {a.get(), b.get(), q.get(), Q.get()});
    ASSERT_FALSE(r.raised) << r.message;
    EXPECT_EQ(mxGetM(r.out(0)), 0u);
    EXPECT_EQ(mxGetN(r.out(0)), 0u);
    EXPECT_EQ(r.leaked, 0u);
    EXPECT_TRUE(r.faults.empty());
}

TEST(LimitsGateway, QuenmoreRefusesSizesPastTheLimitAndPassesTheLimit) {
    expectRefused("quenmore", {
        {"T*N = 2^31", 1, [] { return args(zeros(2, 2), declared(k2to30, 2), scalar(1)); },
         "lnH has more than 2^31-1 elements, which is not supported."},
        {"T = 2^32 + 5 looks like 5", 1, [] { return args(zeros(1, 1), declared(k2to32 + 5, 1), scalar(5)); },
         "lnH has more than 2^31-1 elements, which is not supported."},
        {"N*N = 46341^2", 1, [] { return args(declared(46341, 46341), zeros(1, 46341), scalar(1)); },
         "Q has more than 2^31-1 elements, which is not supported."},
        {"K = 2^32 + 1 looks like 1", 1, [] { return args(zeros(1, 1), zeros(5, 1), declared(1, k2to32 + 1)); },
         "iEnds has more than 2^31-1 elements, which is not supported."},
        // Held in 32 bits, 2^31 rows of ends are -2^31.
        {"K = 2^31", 1, [] { return args(zeros(1, 1), zeros(5, 1), declared(k2to31, 1)); },
         "iEnds must be a 1-by-N or N-by-1 matrix."},
        {"an end of 2^31", 1, [] { return args(zeros(1, 1), zeros(5, 1), scalar(2147483648.0)); },
         "iEnds must hold finite values within the 32-bit integer range."},
        // At the limit: an end of exactly T = 2^31 - 1 is in range, and only the
        // repeated end refuses the call.
        {"T*N = 2^31 - 1", 1, [] { return args(zeros(1, 1), declared(kLimit, 1), row({2147483647.0, 2147483647.0})); },
         kEndsOrder},
        {"T = 2^31 - 1 without a state", 1, [] { return args(zeros(0, 0), zeros(kLimit, 0), scalar(3)); },
         "lnH must have at least one column: there is no state to choose."},
    });
}

TEST(LimitsGateway, DrusketRefusesSizesPastTheLimitAndPassesTheLimit) {
    expectRefused("drusket", {
        {"T*N = 2^31", 1, [] { return args(zeros(2, 2), declared(k2to30, 2)); },
         "lnqst has more than 2^31-1 elements, which is not supported."},
        {"T = 2^31", 1, [] { return args(zeros(0, 0), zeros(k2to31, 0)); },
         "lnqst has more than 2^31-1 elements, which is not supported."},
        {"T = 2^32 + 4 looks like 4", 1, [] { return args(zeros(2, 2), declared(k2to32 + 4, 2)); },
         "lnqst has more than 2^31-1 elements, which is not supported."},
        {"N*N = 46341^2", 1, [] { return args(declared(46341, 46341), zeros(1, 46341)); },
         "Q has more than 2^31-1 elements, which is not supported."},
        // At the limit the size checks pass; with no state there is nothing to decode.
        {"T = 2^31 - 1 without a state", 1, [] { return args(zeros(0, 0), zeros(kLimit, 0)); },
         "lnqst must have at least one column: there is no state to choose."},
    });
}

// No rows and 2^32 + 2 columns, whose low 32 bits look like 2 states: with no
// element to read, only the column-count limit (or a check before it) refuses it.
TEST(LimitsGateway, EveryKernelRefusesNoRowsAndColumnsPastThirtyTwoBits) {
    const mwSize wide = k2to32 + 2;
    // corvash reads the last end before the state matrix: no end lies within 0 rows.
    expectRefused("corvash", {{"H 0-by-(2^32 + 2)", 1, [=] { return args(zeros(2, 2), declared(0, wide), scalar(1)); },
                               "iEnds outside range of data."}});
    expectRefused("pelmoria", {{"qst 0-by-(2^32 + 2)", 5, [=] { return args(zeros(2, 2), declared(0, wide)); },
                                "qst has more than 2^31-1 elements, which is not supported."}});
    expectRefused("tilbery",
                  {{"alpha 0-by-(2^32 + 2)", 1,
                    [=] { return args(declared(0, wide), zeros(0, 2), zeros(0, 2), zeros(2, 2)); },
                    "alpha has more than 2^31-1 elements, which is not supported."},
                   // Compared in 64 bits, the others' columns are not alpha's two.
                   {"alpha, beta and qst 0-by-(2^32 + 2)", 1,
                    [=] { return args(declared(0, wide), declared(0, wide), declared(0, wide), zeros(2, 2)); },
                    "Beta has different size than alpha."}});
    expectRefused("quenmore", {{"lnH 0-by-(2^32 + 2)", 1, [=] { return args(zeros(2, 2), declared(0, wide), scalar(1)); },
                                "lnH has more than 2^31-1 elements, which is not supported."},
                               {"iEnds 0-by-(2^32 + 2)", 1, [=] { return args(zeros(2, 2), zeros(3, 2), declared(0, wide)); },
                                "iEnds must be a 1-by-N or N-by-1 matrix."}});
    expectRefused("drusket", {{"lnqst 0-by-(2^32 + 2)", 1, [=] { return args(zeros(2, 2), declared(0, wide)); },
                               "lnqst has more than 2^31-1 elements, which is not supported."}});
}

// A (2^32 + 2)-square Q beside a model of two states: its rows, compared in 64 bits,
// are not the two of H.
TEST(LimitsGateway, CorvashComparesQsRowsWithTheStatesInFull) {
    expectRefused("corvash",
                  {{"Q (2^32 + 2)-square, H 3-by-2", 1,
                    [] { return args(declared(k2to32 + 2, k2to32 + 2), zeros(3, 2), scalar(3)); },
                    "Q is not an N by N matrix."}});
}

}  // namespace
