// What every gateway test expects of a call, and shorthands for building inputs.
#ifndef HMM_TESTS_GATEWAY_EXPECTATIONS_H
#define HMM_TESTS_GATEWAY_EXPECTATIONS_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "module_runner.h"

namespace testing_host {

// A rejected call raises exactly this message and creates nothing at all: every
// check comes before the first array, so there is nothing to leave behind.
inline void expectRejectedCleanly(const CallResult& r, const std::string& message) {
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.message, message);
    EXPECT_EQ(r.created, 0u) << "a rejected call must create nothing";
    EXPECT_TRUE(r.faults.empty());
    EXPECT_TRUE(r.inputsIntact);
}

// A successful call created exactly `created` arrays, destroyed `destroyed` of them
// itself, left `returned` in its output slots and nothing else behind, and touched
// neither its inputs nor the slots past the ones it may fill.
inline void expectCleanSuccess(const CallResult& r, std::size_t created, std::size_t destroyed,
                               std::size_t returned) {
    EXPECT_FALSE(r.raised) << r.message;
    EXPECT_EQ(r.created, created);
    EXPECT_EQ(r.destroyed, destroyed);
    EXPECT_EQ(r.returned, returned);
    EXPECT_EQ(r.leaked, 0u);
    EXPECT_TRUE(r.faults.empty());
    EXPECT_FALSE(r.slotsBeyondTouched);
    EXPECT_TRUE(r.inputsIntact);
}

inline std::vector<const mxArray*> raw(const std::vector<Array>& in) {
    std::vector<const mxArray*> v;
    for (const auto& a : in) v.push_back(a.get());
    return v;
}

template <typename... A>
std::vector<Array> args(A... a) {
    std::vector<Array> v;
    (v.push_back(std::move(a)), ...);
    return v;
}

}  // namespace testing_host

#endif
