// One table of kernel entry points per instruction-set variant, and the choice
// among them by what the CPU and the operating system support.
//
// Every variant computes the same bits as the plain loops: the variants differ
// only in how many independent quantities they keep in flight (vector lanes over
// target states, over rows, interleaved recursions), never in the order of any
// sum or product.
#ifndef HMM_CORE_KERNEL_TABLE_H
#define HMM_CORE_KERNEL_TABLE_H

#include <cstdint>

namespace hmm {

enum class Variant { Baseline, Avx2, Avx512 };

struct KernelTable {
    Variant variant;
    const char* name;
    // Same contract as multiTrajectoryForwardBackward, for 1 <= N <= kFastMaxStates.
    void (*multiTrajectoryForwardBackward)(const double* Q, const double* H, std::int32_t T,
                                           std::int32_t N, const double* ends, std::int32_t K,
                                           bool countsWanted, bool posteriorsWanted, double* L,
                                           double* counts, double* gamma, double* alpha,
                                           double* beta, double* xi);
    // q[k] = x[k] / divisor, by the division the variant's division-bound passes use
    // (for the exactness test of that division).
    void (*quotients)(const double* x, std::int32_t n, double divisor, double* q);
};

// Rows of up to this many states are held in fixed local buffers by the fast
// paths; wider models take the plain loops.
constexpr std::int32_t kFastMaxStates = 256;

// The table of one variant when this CPU and OS can run it, else null. Tests use
// this to run every variant the machine has; the kernels use activeKernels().
const KernelTable* kernelsFor(Variant v);

// The widest variant this machine runs. The CPU features are read once, when the
// module is loaded, by the compiler runtime (which also checks that the OS saves the
// vector registers); picking the table from them is a few bit tests, so no choice
// is remembered between calls.
const KernelTable& activeKernels();

}  // namespace hmm

#endif
