// Tables of kernel entry points per instruction-set variant, and the choice among
// them by what the CPU and the operating system support.
//
// Every variant computes the same bits as the plain loops: the variants differ
// only in how many independent quantities they keep in flight (vector lanes over
// target states, over rows, interleaved recursions), never in the order of any
// sum or product.
//
// One table per group of kernels, each group's variants in objects of their own,
// so that a module links only the code of its own kernel (and only corvash needs
// the math library).
#ifndef HMM_CORE_KERNEL_TABLE_H
#define HMM_CORE_KERNEL_TABLE_H

#include <cstdint>

// The vector variants are x86-64 code (SSE2, AVX2, AVX-512). Builds for any other
// processor (Apple silicon, arm64 Linux) run the plain loops instead, which give the
// same bits; an x86-64 build can be made the same way with HMM_VECTOR_VARIANTS=0,
// to test that configuration here.
#ifndef HMM_VECTOR_VARIANTS
#if defined(__x86_64__) || defined(_M_X64)
#define HMM_VECTOR_VARIANTS 1
#else
#define HMM_VECTOR_VARIANTS 0
#endif
#endif

namespace hmm {

enum class Variant { Baseline, Avx2, Avx512 };

// Rows of up to this many states are held in fixed local buffers by the fast
// paths; wider models take the plain loops.
constexpr std::int32_t kFastMaxStates = 256;

// Multi-trajectory forward-backward (corvash): the contract of corvash.h, for
// 1 <= N <= kFastMaxStates.
struct MultiTrajectoryKernels {
    Variant variant;
    const char* name;
    void (*multiTrajectoryForwardBackward)(const double* Q, const double* H, std::int32_t T,
                                           std::int32_t N, const double* ends, std::int32_t K,
                                           bool countsWanted, bool posteriorsWanted, double* L,
                                           double* counts, double* gamma, double* alpha,
                                           double* beta, double* xi);
};

// Single-trajectory forward-backward and transition counts (pelmoria, tilbery):
// the contracts of pelmoria.h and transition_counts.h, for 1 <= N <= kFastMaxStates.
struct SingleTrajectoryKernels {
    Variant variant;
    const char* name;
    void (*forwardBackwardPasses)(std::int32_t T, std::int32_t N, const double* Q, const double* qst,
                                  double* Qtrans, double* ca, double* alpha, double* cb, double* beta);
    bool (*posteriorPass)(std::int32_t T, std::int32_t N, const double* alpha, const double* beta,
                          double* gamma, double* s);
    bool (*forwardBackwardWithPosteriors)(std::int32_t T, std::int32_t N, const double* Q, const double* qst,
                                          double* Qtrans, double* ca, double* alpha, double* cb, double* beta,
                                          double* gamma, double* s);
    void (*accumulateTransitionCounts)(const double* alpha, const double* beta, const double* qst,
                                       const double* Q, std::int32_t T, std::int32_t N, double* counts,
                                       double* block);
    // q[k] = x[k] / divisor, by the division the variant's division-bound passes use
    // (for the exactness test of that division).
    void (*quotients)(const double* x, std::int32_t n, double divisor, double* q);
    // The same by the shorter form used where x and divisor are known nonzero and
    // within 2^-500 .. 2^500 in magnitude (given only such pairs).
    void (*nonzeroQuotients)(const double* x, std::int32_t n, double divisor, double* q);
};

// Log-domain Viterbi decoders (quenmore, drusket): the contracts of quenmore.h and
// drusket.h, for 1 <= N <= kViterbiFastMaxStates.
constexpr std::int32_t kViterbiFastMaxStates = 64;
struct ViterbiKernels {
    Variant variant;
    const char* name;
    void (*multiTrajectoryViterbi)(const double* Q, const double* lnH, std::int32_t T, std::int32_t N,
                                   const double* ends, std::int32_t K, std::int32_t* path,
                                   double* previous, double* current, std::int32_t* back,
                                   double* candidate);
    void (*singleTrajectoryViterbi)(const double* Q, const double* lnqst, std::int32_t T, std::int32_t N,
                                    double* path, double* previous, double* current, double* back,
                                    double* candidate);
};

// Whether this CPU and OS can run a variant. __builtin_cpu_supports reports a
// vector extension only when the OS has enabled its register state (XCR0, read
// with xgetbv); the AVX2 variant divides with fused multiply-adds, so it needs FMA
// as well. The CPU features are read once, when the module is loaded, by the
// compiler runtime; picking a table from them is a few bit tests, so no choice is
// remembered between calls.
bool variantSupported(Variant v);
Variant widestVariant();

// The table of one variant when this machine runs it, else null (tests use these
// to run every variant the machine has); the kernels use the widest. Without the
// vector variants the only table is the Baseline one, "plain": the kernels' own
// entry points, which then run the plain loops.
const MultiTrajectoryKernels* multiTrajectoryKernels(Variant v);
const SingleTrajectoryKernels* singleTrajectoryKernels(Variant v);
const ViterbiKernels* viterbiKernels(Variant v);

// The first names of the multi-trajectory table, still used by some tests.
typedef MultiTrajectoryKernels KernelTable;
inline const KernelTable* kernelsFor(Variant v) { return multiTrajectoryKernels(v); }

}  // namespace hmm

#endif
