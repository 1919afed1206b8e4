// The choice of code: which table of kernel entry points serves a call, from the
// kernel group, the number of states and the CPU's features. This folder is the
// only code that asks the CPU anything, and chooseVariant is the only place that
// decides; the entry points (core/api) take the table it names and call it.
//
// Every variant computes the same bits as the plain loops: the variants differ
// only in how many independent quantities they keep in flight (vector lanes over
// target states, over rows, interleaved recursions), never in the order of any
// sum or product.
//
// The tables of one group are assembled in that group's own source here, from
// the functions its targets (core/targets/<isa>) define, so that a module links
// only the code of its own kernel group (and only corvash needs the math library).
#ifndef HMM_CORE_DISPATCH_DISPATCH_H
#define HMM_CORE_DISPATCH_DISPATCH_H

#include <cstdint>

// The vector variants: SSE2, AVX2 and AVX-512 on x86-64 (HMM_X86_TARGETS), NEON
// on AArch64 (HMM_NEON_TARGET: Apple silicon, Arm Linux). Builds for any other
// processor run the plain loops, which give the same bits; a build can be made the
// same way with HMM_VECTOR_VARIANTS=0, to test that configuration here.
#ifndef HMM_VECTOR_VARIANTS
#if defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__) || defined(_M_ARM64)
#define HMM_VECTOR_VARIANTS 1
#else
#define HMM_VECTOR_VARIANTS 0
#endif
#endif
#if HMM_VECTOR_VARIANTS && (defined(__x86_64__) || defined(_M_X64))
#define HMM_X86_TARGETS 1
#else
#define HMM_X86_TARGETS 0
#endif
#if HMM_VECTOR_VARIANTS && (defined(__aarch64__) || defined(_M_ARM64))
#define HMM_NEON_TARGET 1
#else
#define HMM_NEON_TARGET 0
#endif

namespace hmm {

enum class Variant {
    Plain,            // the plain loops (hmm::plain): any CPU, any number of states
    Sse2,             // two doubles per vector, true division (every x86-64 CPU)
    Avx2,             // four doubles per vector, the exact division with FMA
    Avx512HalfWidth,  // the AVX2 kernels as AVX-512 CPUs run them, for N <= 4 (below)
    Avx512,           // eight doubles per vector
    Neon,             // two doubles per vector, true division (every AArch64 CPU)
};

constexpr Variant kAllVariants[] = {Variant::Plain,           Variant::Sse2,   Variant::Avx2,
                                    Variant::Avx512HalfWidth, Variant::Avx512, Variant::Neon};

constexpr const char* variantName(Variant v) {
    switch (v) {
        case Variant::Plain: return "plain";
        case Variant::Sse2: return "sse2";
        case Variant::Avx2: return "avx2";
        case Variant::Avx512HalfWidth: return "avx512-half-width";
        case Variant::Avx512: return "avx512";
        case Variant::Neon: return "neon";
    }
    return "?";
}

enum class KernelGroup { MultiTrajectory, SingleTrajectory, Viterbi };

// Rows of up to this many states are held in fixed local buffers by the fast
// paths; wider models take the plain loops.
constexpr std::int32_t kFastMaxStates = 256;
// The decoders' fast paths keep a copy of Q of up to this many states.
constexpr std::int32_t kViterbiFastMaxStates = 64;

constexpr std::int32_t fastMaxStates(KernelGroup g) {
    return g == KernelGroup::Viterbi ? kViterbiFastMaxStates : kFastMaxStates;
}

// Models of up to four states fit one 256-bit vector: their recursions are bound by
// the row-to-row chain, which 512-bit broadcasts, lane extractions and divisions
// only lengthen on a core that runs them as two 256-bit halves (as Zen 4 does),
// and their count pass and posteriors would keep half of each 512-bit
// vector's lanes busy with four rows' worth of work at twice the cost. AVX-512 CPUs
// run them with the AVX2 kernels; those parts of them that keep more values live
// than AVX2's 16 registers hold (the forward-backward count pass, the single
// trajectory's recursions) are the same AVX2 code built with AVX-512VL, for its 32.
constexpr std::int32_t kHalfWidthMaxStates = 4;

// What the CPU and the OS support, as the compiler runtime reports it.
struct CpuFeatures {
    bool sse2, avx2, fma, avx512f, avx512vl;
    bool neon;  // AArch64's Advanced SIMD, which every AArch64 CPU has
};

// This machine's features, read by the compiler runtime when the module is loaded
// (__builtin_cpu_supports reports a vector extension only when the OS has enabled
// its register state): a few bit tests, so no choice is remembered between calls.
// All false in a build without the vector variants; on AArch64 NEON alone, which
// needs no question.
CpuFeatures cpuFeatures();

// Whether a CPU with features f can run the variant's table. The AVX2 code divides
// with fused multiply-adds, so it needs FMA as well; the AVX-512 tables need VL as
// well, for the half-width table's 256-bit code in 32 registers (a CPU without VL
// runs the AVX2 table throughout).
constexpr bool runs(Variant v, CpuFeatures f) {
    const bool avx2 = f.avx2 && f.fma;
    const bool avx512 = avx2 && f.avx512f && f.avx512vl;
    switch (v) {
        case Variant::Plain: return true;
        case Variant::Sse2: return HMM_X86_TARGETS && f.sse2;
        case Variant::Avx2: return HMM_X86_TARGETS && avx2;
        case Variant::Avx512HalfWidth:
        case Variant::Avx512: return HMM_X86_TARGETS && avx512;
        case Variant::Neon: return HMM_NEON_TARGET && f.neon;
    }
    return false;
}

// The variant whose table serves a call of group g on N states on a CPU with
// features f: the widest it runs, the half-width table for small models on
// AVX-512 CPUs, and the plain loops for N outside 1 .. fastMaxStates(g).
constexpr Variant chooseVariant(KernelGroup g, std::int32_t N, CpuFeatures f) {
    if (N < 1 || N > fastMaxStates(g)) return Variant::Plain;
    if (runs(Variant::Avx512, f)) return N <= kHalfWidthMaxStates ? Variant::Avx512HalfWidth : Variant::Avx512;
    if (runs(Variant::Avx2, f)) return Variant::Avx2;
    if (runs(Variant::Sse2, f)) return Variant::Sse2;
    if (runs(Variant::Neon, f)) return Variant::Neon;
    return Variant::Plain;
}

// How the multi-trajectory kernels lay out their work: the rows of one trajectory
// at a time (lanes over states or over rows), or many trajectories at once, one per
// vector lane, each lane doing its own trajectory's operations in the plain loops'
// order (generic/lanes.h). Lanes pay where a trajectory's row-to-row chain, not
// the arithmetic, bounds the rows: few states, many trajectories. They need enough
// trajectories to fill the lanes several times over, and no trajectory so long
// that it runs on alone in its lane while the others have ended.
enum class Layout { Rows, Lanes };

constexpr std::int32_t kLaneMaxStates = 8;
// The doubles per vector of a variant's lane layout (the half-width table's lanes
// are the AVX-512 ones: there a lane is a trajectory, not a state).
constexpr int laneWidth(Variant v) {
    switch (v) {
        case Variant::Plain: return 1;
        case Variant::Sse2:
        case Variant::Neon: return 2;
        case Variant::Avx2: return 4;
        case Variant::Avx512HalfWidth:
        case Variant::Avx512: return 8;
    }
    return 1;
}

// The trajectories' lengths that the choice looks at: their number K, the rows
// they cover (the last end) and the longest.
struct TrajectoryLengths {
    std::int32_t K;
    std::int64_t rows, longest;
};

inline TrajectoryLengths trajectoryLengths(const double* ends, std::int32_t K) {
    std::int64_t s = 0, longest = 0;
    for (std::int32_t k = 0; k < K; ++k) {
        const auto e = static_cast<std::int32_t>(ends[k]);
        if (e - s > longest) longest = e - s;
        s = e;
    }
    return TrajectoryLengths{K, s, longest};
}

// Trajectories per lane, at the least, for the lanes (counted as two groups of W
// lanes, the most a variant keeps in flight): each lane then ends at most one
// trajectory's length after the others.
constexpr std::int64_t kLaneMinTrajectoriesPerLane = 4;
// Mean rows per trajectory, at the least: a trajectory's first row is scalar code
// as it enters its lane.
constexpr std::int64_t kLaneMinMeanRows = 8;

// The row layout of the small forward-backward models runs two (or four) consecutive
// trajectories side by side when each has at most this many rows, and longer ones
// one at a time (generic/small_models.h).
constexpr std::int32_t kRowsPairedMaxRows = 2048;

// Where the lanes were measured faster than the rows (bench/hmm_bench's
// many-trajectories table): the decoders on every variant and size the lanes
// serve, since they stopped writing the scratch backpointer matrix (before, the
// 512-bit rows were faster past four states); the forward-backward, whose
// rows share the count pass and the posteriors with the row layout, with 256-bit
// lanes up to four states (all eight without the counts), with 128-bit lanes at
// three and four states (three to eight without the counts), and with 512-bit
// lanes for the log-likelihood of two states, and of up to four and with the counts
// of two when the trajectories are too long for the rows to pair them; otherwise the
// half-width table's rows, with their count pass in the AVX2 division's registers,
// are faster.
constexpr Layout chooseLayout(KernelGroup g, Variant v, std::int32_t N, TrajectoryLengths n, bool countsWanted) {
    if (g == KernelGroup::SingleTrajectory || v == Variant::Plain) return Layout::Rows;
    if (N < 1 || N > kLaneMaxStates || n.K < 2) return Layout::Rows;
    const std::int64_t lanes = 2 * laneWidth(v);
    if (n.K < kLaneMinTrajectoriesPerLane * lanes) return Layout::Rows;
    if (n.rows < kLaneMinMeanRows * n.K) return Layout::Rows;
    // No trajectory longer than the rows of a lane's share of all of them.
    if (n.longest * lanes > n.rows) return Layout::Rows;
    if (g == KernelGroup::Viterbi) return Layout::Lanes;
    const int w = laneWidth(v);
    bool lanesFaster = false;
    if (w == 8) {
        const bool unpaired = n.rows > kRowsPairedMaxRows * static_cast<std::int64_t>(n.K);
        lanesFaster = countsWanted ? N <= 2 && unpaired : N <= 2 || (N <= 4 && unpaired);
    } else if (w == 4) {
        lanesFaster = !countsWanted || N <= 4;
    } else {
        lanesFaster = N >= 3 && (!countsWanted || N <= 4);
    }
    return lanesFaster ? Layout::Lanes : Layout::Rows;
}

// The entry points of each group, as every table and every target declares them.

// Multi-trajectory forward-backward (corvash): the contract of api/corvash.h.
typedef void MultiTrajectoryFn(const double* Q, const double* H, std::int32_t T, std::int32_t N, const double* ends,
                               std::int32_t K, bool countsWanted, bool posteriorsWanted, double* L, double* counts,
                               double* gamma, double* alpha, double* beta, double* xi);

// Single-trajectory forward-backward and transition counts (pelmoria, tilbery): the
// contracts of api/pelmoria.h and api/tilbery.h.
typedef void SinglePassesFn(std::int32_t T, std::int32_t N, const double* Q, const double* qst, double* Qtrans,
                            double* ca, double* alpha, double* cb, double* beta);
typedef bool PosteriorPassFn(std::int32_t T, std::int32_t N, const double* alpha, const double* beta, double* gamma,
                             double* s);
typedef bool PassesWithPosteriorsFn(std::int32_t T, std::int32_t N, const double* Q, const double* qst,
                                    double* Qtrans, double* ca, double* alpha, double* cb, double* beta,
                                    double* gamma, double* s);
typedef void TransitionCountsFn(const double* alpha, const double* beta, const double* qst, const double* Q,
                                std::int32_t T, std::int32_t N, double* counts, double* block);

// Log-domain Viterbi decoders (quenmore, drusket): the contracts of api/quenmore.h
// and api/drusket.h.
typedef void MultiViterbiFn(const double* Q, const double* lnH, std::int32_t T, std::int32_t N, const double* ends,
                            std::int32_t K, std::int32_t* path, double* previous, double* current,
                            std::int32_t* back, double* candidate);
typedef void SingleViterbiFn(const double* Q, const double* lnqst, std::int32_t T, std::int32_t N, double* path,
                             double* previous, double* current, double* back, double* candidate);

// The entry points of every kernel group, X(TYPE, NAME): the names of the tables'
// fields, and of the functions the plain loops and every target define for them.
#define HMM_KERNEL_ENTRIES(X) \
    X(MultiTrajectoryFn, multiTrajectoryForwardBackward) \
    X(MultiTrajectoryFn, multiTrajectoryLanes) \
    X(SinglePassesFn, forwardBackwardPasses) \
    X(PosteriorPassFn, posteriorPass) \
    X(PassesWithPosteriorsFn, forwardBackwardWithPosteriors) \
    X(TransitionCountsFn, accumulateTransitionCounts) \
    X(MultiViterbiFn, multiTrajectoryViterbi) \
    X(MultiViterbiFn, multiTrajectoryViterbiLanes) \
    X(SingleViterbiFn, singleTrajectoryViterbi)
#define HMM_DECLARE_ENTRY(type, name) type name;

struct MultiTrajectoryKernels {
    Variant variant;
    const char* name;
    MultiTrajectoryFn* multiTrajectoryForwardBackward;
    MultiTrajectoryFn* multiTrajectoryLanes;  // the lane layout (chooseLayout)
};

struct SingleTrajectoryKernels {
    Variant variant;
    const char* name;
    SinglePassesFn* forwardBackwardPasses;
    PosteriorPassFn* posteriorPass;
    PassesWithPosteriorsFn* forwardBackwardWithPosteriors;
    TransitionCountsFn* accumulateTransitionCounts;
};

struct ViterbiKernels {
    Variant variant;
    const char* name;
    MultiViterbiFn* multiTrajectoryViterbi;
    SingleViterbiFn* singleTrajectoryViterbi;
    MultiViterbiFn* multiTrajectoryViterbiLanes;  // the lane layout (chooseLayout)
};

// The table of a variant, or null when this build has none for it (the vector
// variants in a build without them). The kernels take chooseVariant's for this
// machine; tests run every variant that runs(v, cpuFeatures()).
const MultiTrajectoryKernels* multiTrajectoryKernels(Variant v);
const SingleTrajectoryKernels* singleTrajectoryKernels(Variant v);
const ViterbiKernels* viterbiKernels(Variant v);

// The table of variant v among a group's tables (dispatch/*_tables.cpp), or null.
template <class Table, int K>
const Table* findTable(const Table (&tables)[K], Variant v) {
    for (const Table& t : tables) {
        if (t.variant == v) return &t;
    }
    return nullptr;
}

// The table that serves a call: never null, as chooseVariant picks only variants
// this build has.
inline const MultiTrajectoryKernels& multiTrajectoryKernelsFor(std::int32_t N, CpuFeatures f) {
    return *multiTrajectoryKernels(chooseVariant(KernelGroup::MultiTrajectory, N, f));
}
inline const SingleTrajectoryKernels& singleTrajectoryKernelsFor(std::int32_t N, CpuFeatures f) {
    return *singleTrajectoryKernels(chooseVariant(KernelGroup::SingleTrajectory, N, f));
}
inline const ViterbiKernels& viterbiKernelsFor(std::int32_t N, CpuFeatures f) {
    return *viterbiKernels(chooseVariant(KernelGroup::Viterbi, N, f));
}

}  // namespace hmm

#endif
