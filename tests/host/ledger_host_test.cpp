// The stand-in host's ledger: its checks catch a module that leaks and one that
// destroys an array twice, each watch sees exactly what happened while it was
// open, and nothing of a call outlives the call in the ledger.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gateway_expectations.h"
#include "module_runner.h"
#include "mxhost.h"

namespace {

using namespace testing_host;

std::vector<Array> viterbiInputs() {
    return args(matrix(2, 2, {std::log(0.9), std::log(0.2), std::log(0.1), std::log(0.8)}),
                matrix(5, 2, {std::log(0.7), std::log(0.6), std::log(0.1), std::log(0.5), std::log(0.9),
                              std::log(0.3), std::log(0.4), std::log(0.9), std::log(0.5), std::log(0.1)}));
}

std::string faultyModule(const std::string& name) { return modulePath(name, "HMM_FAULTY_MODULE_DIR"); }

struct FaultyCase {
    const char* module;
    std::size_t destroyed;  // by the module itself, of its 5 arrays
    std::size_t alive;
    std::size_t leaked;
    std::vector<std::string> faults;
    const char* failedCheck;  // the one check of expectCleanSuccess that must fail
};

TEST(LedgerChecks, CatchTheLeakAndTheDoubleDestroyOfFaultyModules) {
    const std::vector<FaultyCase> cases = {
        {"drusket_leaking", 3, 2, 1, {}, "r.leaked"},
        {"drusket_double_destroying", 4, 1, 0, {"mxDestroyArray on an array that is not alive"}, "r.faults.empty()"},
    };
    const std::vector<Array> in = viterbiInputs();
    const Module drusket(modulePath("drusket"));
    const CallResult sound = drusket.call(1, raw(in));
    expectCleanSuccess(sound, 5, 4, 1);
    for (const FaultyCase& c : cases) {
        SCOPED_TRACE(c.module);
        const Module faulty(faultyModule(c.module));
        const CallResult r = faulty.call(1, raw(in));
        EXPECT_FALSE(r.raised) << r.message;
        EXPECT_EQ(r.created, 5u);
        EXPECT_EQ(r.destroyed, c.destroyed);
        EXPECT_EQ(r.returned, 1u);
        EXPECT_EQ(r.alive, c.alive);
        EXPECT_EQ(r.leaked, c.leaked);
        EXPECT_EQ(r.faults, c.faults);
        // The fault is all that differs from drusket.
        ASSERT_NE(r.out(0), nullptr);
        EXPECT_EQ(values(r.out(0)), values(sound.out(0)));
        // What every gateway test asks of a successful call fails on exactly that fault
        // (the destroy count given is the module's own, so that no other check fails).
        EXPECT_NONFATAL_FAILURE(expectCleanSuccess(r, 5, c.destroyed, 1), c.failedCheck);
        EXPECT_TRUE(r.inputsIntact);
    }
}

TEST(LedgerWatch, SeesWhatHappenedWhileItWasOpenAndNothingBefore) {
    int foreign = 0;
    mxArray* stray = reinterpret_cast<mxArray*>(&foreign);  // never an array: only looked up
    mxhost::hostDestroy(stray);  // while no watch is open: nobody's fault to report
    Array before = matrix(1, 1);
    std::vector<mxhost::Record> outerCreated, innerCreated;
    std::vector<std::string> outerFaults, innerFaults;
    {
        const mxhost::Watch outer;
        Array first = matrix(2, 1);
        mxhost::hostDestroy(stray);
        Array second;
        {
            const mxhost::Watch inner;
            second = matrix(3, 1);
            first.reset();
            innerCreated = inner.created();
            innerFaults = inner.faults();
        }
        // The inner watch is closed, the outer one still needs every record since it opened.
        EXPECT_EQ(mxhost::ledgerSize().records, 2u);
        outerCreated = outer.created();
        outerFaults = outer.faults();
        second.reset();
    }
    ASSERT_EQ(innerCreated.size(), 1u);
    EXPECT_TRUE(innerCreated[0].alive);
    EXPECT_TRUE(innerFaults.empty());
    ASSERT_EQ(outerCreated.size(), 2u);
    EXPECT_FALSE(outerCreated[0].alive);  // first, destroyed while the outer watch was open
    EXPECT_TRUE(outerCreated[1].alive);
    EXPECT_EQ(outerCreated[1].array, innerCreated[0].array);
    EXPECT_EQ(outerFaults, std::vector<std::string>{"host destroyed an array that is not alive"});
    EXPECT_TRUE(mxhost::isAlive(before.get()));
    const mxhost::LedgerSize after = mxhost::ledgerSize();
    EXPECT_EQ(after.records, 0u);
    EXPECT_EQ(after.faults, 0u);
    EXPECT_EQ(after.watches, 0u);
}

// The ledger once kept a record of every array ever made, which a long fuzzing run
// turned into gigabytes. Whatever the calls did (succeed, leak, destroy twice, fail
// on their arguments), once they have ended only the arrays still alive remain.
TEST(LedgerSize, NothingOfEndedCallsRemainsInTheLedger) {
    const std::vector<Array> in = viterbiInputs();
    const Module drusket(modulePath("drusket"));
    const Module leaking(faultyModule("drusket_leaking"));
    const Module doubleDestroying(faultyModule("drusket_double_destroying"));
    const mxhost::LedgerSize start = mxhost::ledgerSize();
    for (int i = 0; i < 1000; ++i) {
        for (const Module* m : {&drusket, &leaking, &doubleDestroying}) {
            const CallResult r = m->call(1, raw(in));
            ASSERT_FALSE(r.raised) << r.message;
            const CallResult refused = m->call(2, raw(in));
            ASSERT_TRUE(refused.raised);
        }
    }
    const mxhost::LedgerSize end = mxhost::ledgerSize();
    EXPECT_EQ(end.alive, start.alive);
    EXPECT_EQ(end.records, 0u);
    EXPECT_EQ(end.faults, 0u);
    EXPECT_EQ(end.watches, 0u);
}

}  // namespace
