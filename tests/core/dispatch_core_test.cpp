// The choice of code as a pure function: for each CPU feature set and every
// boundary of the model size, the table that serves each group of kernels.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dispatch/dispatch.h"

namespace {

using hmm::CpuFeatures;
using hmm::KernelGroup;

//                                  sse2   avx2   fma    avx512f avx512vl neon
constexpr CpuFeatures kNone = {false, false, false, false, false, false};
constexpr CpuFeatures kSse2 = {true, false, false, false, false, false};
constexpr CpuFeatures kAvx2Fma = {true, true, true, false, false, false};
constexpr CpuFeatures kAvx512Vl = {true, true, true, true, true, false};
constexpr CpuFeatures kAvx512NoVl = {true, true, true, true, false, false};
constexpr CpuFeatures kNeon = {false, false, false, false, false, true};

struct Case {
    const char* cpu;
    CpuFeatures features;
    std::int32_t N;
    const char* multi;  // corvash's table
    const char* single;  // pelmoria's and tilbery's
    const char* viterbi;  // quenmore's and drusket's
};

// The plain loops serve N = 0 and the models wider than the fast paths (256
// states, 64 for the decoders); AVX-512 CPUs take the half-width table up to four
// states, and without VL the AVX2 one throughout; AArch64 CPUs take NEON.
const Case kCases[] = {
    {"none", kNone, 1, "plain", "plain", "plain"},
    {"none", kNone, 64, "plain", "plain", "plain"},
    {"none", kNone, 257, "plain", "plain", "plain"},
    {"sse2", kSse2, 0, "plain", "plain", "plain"},
    {"sse2", kSse2, 1, "sse2", "sse2", "sse2"},
    {"sse2", kSse2, 4, "sse2", "sse2", "sse2"},
    {"sse2", kSse2, 5, "sse2", "sse2", "sse2"},
    {"sse2", kSse2, 8, "sse2", "sse2", "sse2"},
    {"sse2", kSse2, 9, "sse2", "sse2", "sse2"},
    {"sse2", kSse2, 64, "sse2", "sse2", "sse2"},
    {"sse2", kSse2, 65, "sse2", "sse2", "plain"},
    {"sse2", kSse2, 256, "sse2", "sse2", "plain"},
    {"sse2", kSse2, 257, "plain", "plain", "plain"},
    {"avx2+fma", kAvx2Fma, 0, "plain", "plain", "plain"},
    {"avx2+fma", kAvx2Fma, 1, "avx2", "avx2", "avx2"},
    {"avx2+fma", kAvx2Fma, 4, "avx2", "avx2", "avx2"},
    {"avx2+fma", kAvx2Fma, 5, "avx2", "avx2", "avx2"},
    {"avx2+fma", kAvx2Fma, 8, "avx2", "avx2", "avx2"},
    {"avx2+fma", kAvx2Fma, 9, "avx2", "avx2", "avx2"},
    {"avx2+fma", kAvx2Fma, 64, "avx2", "avx2", "avx2"},
    {"avx2+fma", kAvx2Fma, 65, "avx2", "avx2", "plain"},
    {"avx2+fma", kAvx2Fma, 256, "avx2", "avx2", "plain"},
    {"avx2+fma", kAvx2Fma, 257, "plain", "plain", "plain"},
    {"avx512 with vl", kAvx512Vl, 0, "plain", "plain", "plain"},
    {"avx512 with vl", kAvx512Vl, 1, "avx512-half-width", "avx512-half-width", "avx512-half-width"},
    {"avx512 with vl", kAvx512Vl, 4, "avx512-half-width", "avx512-half-width", "avx512-half-width"},
    {"avx512 with vl", kAvx512Vl, 5, "avx512", "avx512", "avx512"},
    {"avx512 with vl", kAvx512Vl, 8, "avx512", "avx512", "avx512"},
    {"avx512 with vl", kAvx512Vl, 9, "avx512", "avx512", "avx512"},
    {"avx512 with vl", kAvx512Vl, 64, "avx512", "avx512", "avx512"},
    {"avx512 with vl", kAvx512Vl, 65, "avx512", "avx512", "plain"},
    {"avx512 with vl", kAvx512Vl, 256, "avx512", "avx512", "plain"},
    {"avx512 with vl", kAvx512Vl, 257, "plain", "plain", "plain"},
    {"avx512 without vl", kAvx512NoVl, 1, "avx2", "avx2", "avx2"},
    {"avx512 without vl", kAvx512NoVl, 4, "avx2", "avx2", "avx2"},
    {"avx512 without vl", kAvx512NoVl, 5, "avx2", "avx2", "avx2"},
    {"avx512 without vl", kAvx512NoVl, 8, "avx2", "avx2", "avx2"},
    {"avx512 without vl", kAvx512NoVl, 9, "avx2", "avx2", "avx2"},
    {"avx512 without vl", kAvx512NoVl, 64, "avx2", "avx2", "avx2"},
    {"avx512 without vl", kAvx512NoVl, 65, "avx2", "avx2", "plain"},
    {"avx512 without vl", kAvx512NoVl, 256, "avx2", "avx2", "plain"},
    {"avx512 without vl", kAvx512NoVl, 257, "plain", "plain", "plain"},
    {"neon", kNeon, 0, "plain", "plain", "plain"},
    {"neon", kNeon, 1, "neon", "neon", "neon"},
    {"neon", kNeon, 4, "neon", "neon", "neon"},
    {"neon", kNeon, 5, "neon", "neon", "neon"},
    {"neon", kNeon, 8, "neon", "neon", "neon"},
    {"neon", kNeon, 9, "neon", "neon", "neon"},
    {"neon", kNeon, 64, "neon", "neon", "neon"},
    {"neon", kNeon, 65, "neon", "neon", "plain"},
    {"neon", kNeon, 256, "neon", "neon", "plain"},
    {"neon", kNeon, 257, "plain", "plain", "plain"},
};

// Whether this build has the tables of the processor a feature set belongs to.
bool builtFor(CpuFeatures f) {
    const bool x86 = f.sse2 || f.avx2 || f.fma || f.avx512f || f.avx512vl;
    return x86 ? HMM_X86_TARGETS : f.neon ? HMM_NEON_TARGET : true;
}

// The table names a call gets; the choice alone where this build lacks the table.
std::string multiTable(std::int32_t N, CpuFeatures f) {
    const hmm::Variant v = hmm::chooseVariant(KernelGroup::MultiTrajectory, N, f);
    const auto* t = hmm::multiTrajectoryKernels(v);
    return t ? t->name : std::string("(not built) ") + hmm::variantName(v);
}
std::string singleTable(std::int32_t N, CpuFeatures f) {
    const hmm::Variant v = hmm::chooseVariant(KernelGroup::SingleTrajectory, N, f);
    const auto* t = hmm::singleTrajectoryKernels(v);
    return t ? t->name : std::string("(not built) ") + hmm::variantName(v);
}
std::string viterbiTable(std::int32_t N, CpuFeatures f) {
    const hmm::Variant v = hmm::chooseVariant(KernelGroup::Viterbi, N, f);
    const auto* t = hmm::viterbiKernels(v);
    return t ? t->name : std::string("(not built) ") + hmm::variantName(v);
}

TEST(Dispatch, TableByFeaturesAndStates) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.cpu) + ", N = " + std::to_string(c.N));
        if (builtFor(c.features)) {
            EXPECT_EQ(multiTable(c.N, c.features), c.multi);
            EXPECT_EQ(singleTable(c.N, c.features), c.single);
            EXPECT_EQ(viterbiTable(c.N, c.features), c.viterbi);
        } else {
            // Without the processor's vector variants every CPU runs the plain loops.
            EXPECT_EQ(multiTable(c.N, c.features), "plain");
            EXPECT_EQ(singleTable(c.N, c.features), "plain");
            EXPECT_EQ(viterbiTable(c.N, c.features), "plain");
        }
    }
}

// Lanes or rows for the multi-trajectory kernels, by variant, states, the
// trajectories' lengths and whether the counts are wanted.
struct LayoutCase {
    const char* what;
    KernelGroup group;
    hmm::Variant variant;
    std::int32_t N;
    hmm::TrajectoryLengths lengths;  // K, rows covered, longest
    bool counts;
    hmm::Layout want;
};

using hmm::Layout;
using hmm::Variant;
constexpr hmm::TrajectoryLengths kThousandOfThousand = {1000, 1000000, 1000};

const LayoutCase kLayoutCases[] = {
    // The decoders: lanes on every vector variant, up to eight states.
    {"viterbi sse2", KernelGroup::Viterbi, Variant::Sse2, 4, kThousandOfThousand, false, Layout::Lanes},
    {"viterbi neon", KernelGroup::Viterbi, Variant::Neon, 8, kThousandOfThousand, false, Layout::Lanes},
    {"viterbi avx2", KernelGroup::Viterbi, Variant::Avx2, 8, kThousandOfThousand, false, Layout::Lanes},
    {"viterbi half-width", KernelGroup::Viterbi, Variant::Avx512HalfWidth, 4, kThousandOfThousand, false,
     Layout::Lanes},
    {"viterbi avx512 five states", KernelGroup::Viterbi, Variant::Avx512, 5, kThousandOfThousand, false,
     Layout::Lanes},
    {"viterbi avx512 eight states", KernelGroup::Viterbi, Variant::Avx512, 8, kThousandOfThousand, false,
     Layout::Lanes},
    {"viterbi nine states", KernelGroup::Viterbi, Variant::Avx2, 9, kThousandOfThousand, false, Layout::Rows},
    {"viterbi no states", KernelGroup::Viterbi, Variant::Avx2, 0, kThousandOfThousand, false, Layout::Rows},
    {"viterbi plain", KernelGroup::Viterbi, Variant::Plain, 4, kThousandOfThousand, false, Layout::Rows},
    // The forward-backward.
    {"fb avx2 counts", KernelGroup::MultiTrajectory, Variant::Avx2, 4, kThousandOfThousand, true, Layout::Lanes},
    {"fb avx2 counts five", KernelGroup::MultiTrajectory, Variant::Avx2, 5, kThousandOfThousand, true, Layout::Rows},
    {"fb avx2 L only", KernelGroup::MultiTrajectory, Variant::Avx2, 8, kThousandOfThousand, false, Layout::Lanes},
    {"fb sse2 two states", KernelGroup::MultiTrajectory, Variant::Sse2, 2, kThousandOfThousand, false, Layout::Rows},
    {"fb sse2 three", KernelGroup::MultiTrajectory, Variant::Sse2, 3, kThousandOfThousand, true, Layout::Lanes},
    {"fb neon eight L only", KernelGroup::MultiTrajectory, Variant::Neon, 8, kThousandOfThousand, false,
     Layout::Lanes},
    {"fb neon eight counts", KernelGroup::MultiTrajectory, Variant::Neon, 8, kThousandOfThousand, true, Layout::Rows},
    {"fb half-width L only", KernelGroup::MultiTrajectory, Variant::Avx512HalfWidth, 2, kThousandOfThousand, false,
     Layout::Lanes},
    {"fb half-width counts", KernelGroup::MultiTrajectory, Variant::Avx512HalfWidth, 2, kThousandOfThousand, true,
     Layout::Rows},
    {"fb avx512 four L only", KernelGroup::MultiTrajectory, Variant::Avx512HalfWidth, 4, kThousandOfThousand, false,
     Layout::Rows},
    // 512-bit lanes where the rows run long trajectories one at a time.
    {"fb avx512 four L only, 2049 rows", KernelGroup::MultiTrajectory, Variant::Avx512HalfWidth, 4,
     {100, 204900, 2049}, false, Layout::Lanes},
    {"fb avx512 four L only, 2048 rows", KernelGroup::MultiTrajectory, Variant::Avx512HalfWidth, 4,
     {100, 204800, 2048}, false, Layout::Rows},
    {"fb avx512 two counts, 10000 rows", KernelGroup::MultiTrajectory, Variant::Avx512HalfWidth, 2,
     {100, 1000000, 10000}, true, Layout::Lanes},
    {"fb avx512 four counts, 10000 rows", KernelGroup::MultiTrajectory, Variant::Avx512HalfWidth, 4,
     {100, 1000000, 10000}, true, Layout::Rows},
    {"single trajectory", KernelGroup::SingleTrajectory, Variant::Avx2, 4, kThousandOfThousand, false, Layout::Rows},
    // The lengths: one trajectory stays on the rows; enough trajectories to fill the
    // lanes four times over (two groups of W), short ones, one long among them.
    {"K = 1", KernelGroup::Viterbi, Variant::Avx2, 4, {1, 1000000, 1000000}, false, Layout::Rows},
    {"K = 31, 4 x 8 avx2 lanes - 1", KernelGroup::Viterbi, Variant::Avx2, 4, {31, 31000, 1000}, false, Layout::Rows},
    {"K = 32", KernelGroup::Viterbi, Variant::Avx2, 4, {32, 32000, 1000}, false, Layout::Lanes},
    {"K = 63 avx512", KernelGroup::Viterbi, Variant::Avx512HalfWidth, 4, {63, 63000, 1000}, false, Layout::Rows},
    {"K = 64 avx512", KernelGroup::Viterbi, Variant::Avx512HalfWidth, 4, {64, 64000, 1000}, false, Layout::Lanes},
    {"mean below 8 rows", KernelGroup::Viterbi, Variant::Avx2, 4, {1000, 7999, 20}, false, Layout::Rows},
    {"mean 8 rows", KernelGroup::Viterbi, Variant::Avx2, 4, {1000, 8000, 20}, false, Layout::Lanes},
    {"one long among short", KernelGroup::Viterbi, Variant::Avx2, 4, {100, 20000, 2501}, false, Layout::Rows},
    {"longest = rows / lanes", KernelGroup::Viterbi, Variant::Avx2, 4, {100, 20000, 2500}, false, Layout::Lanes},
};

TEST(Dispatch, LanesOrRowsByVariantStatesAndLengths) {
    for (const LayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hmm::chooseLayout(c.group, c.variant, c.N, c.lengths, c.counts), c.want);
    }
}

// The lengths the choice reads: truncated ends, the rows up to the last end.
TEST(Dispatch, TrajectoryLengthsFromTheEnds) {
    const double ends[] = {3.9, 4, 10, 12.5};
    const hmm::TrajectoryLengths n = hmm::trajectoryLengths(ends, 4);
    EXPECT_EQ(n.K, 4);
    EXPECT_EQ(n.rows, 12);
    EXPECT_EQ(n.longest, 6);
}

static_assert(hmm::chooseLayout(KernelGroup::Viterbi, hmm::Variant::Neon, 2, kThousandOfThousand, false) ==
                  hmm::Layout::Lanes,
              "");

// The choice is a function of its arguments alone: evaluated at compile time.
static_assert(hmm::chooseVariant(KernelGroup::Viterbi, 65, kAvx512Vl) == hmm::Variant::Plain, "");
static_assert(!HMM_X86_TARGETS ||
                  hmm::chooseVariant(KernelGroup::MultiTrajectory, 4, kAvx512Vl) == hmm::Variant::Avx512HalfWidth,
              "");

}  // namespace
