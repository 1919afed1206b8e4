// Inputs with awkward values and bit-for-bit comparison, for the exactness tests.
#ifndef HMM_TESTS_REFERENCE_EXACTNESS_H
#define HMM_TESTS_REFERENCE_EXACTNESS_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dispatch/dispatch.h"

namespace exactness {

// How the values of a test matrix are drawn.
enum class Regime {
    Clean,      // uniform in (0, 1]
    Sparse,     // a third of the values exactly 0
    Signed,     // uniform in [-1, 1], so sums cancel
    Ties,       // a few distinct values, many repeats
    Rare,       // clean, with a few zeros, subnormals, tiny and huge values
    Specials,   // also NaN, +-Inf and -0, densely
};
constexpr Regime kRegimes[] = {Regime::Clean, Regime::Sparse, Regime::Signed,
                               Regime::Ties,  Regime::Rare,   Regime::Specials};
inline const char* name(Regime r) {
    switch (r) {
        case Regime::Clean: return "clean";
        case Regime::Sparse: return "sparse";
        case Regime::Signed: return "signed";
        case Regime::Ties: return "ties";
        case Regime::Rare: return "rare";
        case Regime::Specials: return "specials";
    }
    return "?";
}

inline double awkward(std::mt19937_64& rng) {
    static const double values[] = {0.0,
                                    -0.0,
                                    std::numeric_limits<double>::denorm_min(),
                                    3.0 * std::numeric_limits<double>::denorm_min(),
                                    std::numeric_limits<double>::min() / 3.0,
                                    1e-300,
                                    1e-160,
                                    1e160,
                                    1e300,
                                    -1e-300,
                                    -2.5};
    return values[std::uniform_int_distribution<std::size_t>(0, std::size(values) - 1)(rng)];
}

inline double special(std::mt19937_64& rng) {
    static const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(), -0.0, 0.0};
    return values[std::uniform_int_distribution<std::size_t>(0, std::size(values) - 1)(rng)];
}

inline std::vector<double> values(std::mt19937_64& rng, std::size_t n, Regime r) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> v(n);
    for (auto& x : v) {
        const double u = unit(rng);
        switch (r) {
            case Regime::Clean: x = 1.0 - unit(rng); break;
            case Regime::Sparse: x = u < 1.0 / 3 ? 0.0 : unit(rng); break;
            case Regime::Signed: x = 2.0 * unit(rng) - 1.0; break;
            case Regime::Ties: x = 0.25 * static_cast<double>(std::uniform_int_distribution<int>(0, 3)(rng)); break;
            case Regime::Rare: x = u < 0.02 ? awkward(rng) : 1.0 - unit(rng); break;
            case Regime::Specials:
                x = u < 0.01 ? special(rng) : u < 0.05 ? awkward(rng) : 1.0 - unit(rng);
                break;
        }
    }
    return v;
}

// Random strictly increasing ends 1 <= e_1 < ... < e_K = last, with short and long
// trajectories (one-row ones included).
inline std::vector<double> randomEnds(std::mt19937_64& rng, std::int32_t last) {
    std::vector<double> ends;
    std::int32_t e = 0;
    while (e < last) {
        const int kind = std::uniform_int_distribution<int>(0, 3)(rng);
        const std::int32_t len = kind == 0 ? 1 : kind == 1 ? std::uniform_int_distribution<std::int32_t>(2, 9)(rng)
                                                           : std::uniform_int_distribution<std::int32_t>(10, 90)(rng);
        e = std::min(last, e + len);
        ends.push_back(static_cast<double>(e));
    }
    return ends;
}

inline std::uint64_t bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Same bits, or both NaN (a NaN's payload is not part of the contract).
inline bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || bits(a) == bits(b); }

inline ::testing::AssertionResult sameBits(const std::vector<double>& want, const std::vector<double>& got,
                                           const char* what) {
    if (want.size() != got.size()) {
        return ::testing::AssertionFailure() << what << ": sizes differ";
    }
    for (std::size_t n = 0; n < want.size(); ++n) {
        if (!same(want[n], got[n])) {
            char hex[64];
            std::snprintf(hex, sizeof hex, "%016llx vs %016llx", static_cast<unsigned long long>(bits(want[n])),
                          static_cast<unsigned long long>(bits(got[n])));
            return ::testing::AssertionFailure() << what << "[" << n << "]: want " << want[n] << ", got "
                                                 << got[n] << " (" << hex << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Model sizes at the fast paths' edges: one vector of eight states and one more,
// the decoders' 64 and one more, the first sizes past the random tests' 70, and the
// forward-backward tables' 256 and one more (beyond a group's bound only the plain
// table and the dispatched entry are called).
constexpr std::int32_t kBoundaryStates[] = {8, 9, 64, 65, 70, 71, 255, 256, 257};

// Whether variant v's table may be called directly with N states.
inline bool serves(hmm::Variant v, hmm::KernelGroup g, std::int32_t N) {
    return v == hmm::Variant::Plain || N <= hmm::fastMaxStates(g);
}

// The tables of every variant the machine runs (of one group of kernels), the
// plain loops first.
template <class Table>
std::vector<const Table*> availableVariants(const Table* (*lookup)(hmm::Variant)) {
    std::vector<const Table*> tables;
    const hmm::CpuFeatures cpu = hmm::cpuFeatures();
    for (hmm::Variant v : hmm::kAllVariants) {
        const Table* t = lookup(v);
        if (t && hmm::runs(v, cpu)) tables.push_back(t);
    }
    return tables;
}

}  // namespace exactness

#endif
