#include "kernel_table.h"

namespace hmm {

namespace sse2 {
extern const KernelTable kTable;
}
namespace avx2 {
extern const KernelTable kTable;
}
namespace avx512 {
extern const KernelTable kTable;
}

// __builtin_cpu_supports reports a vector extension only when the OS has enabled
// its register state (XCR0, read with xgetbv), so a kernel OS without AVX-512
// state support never gets the AVX-512 table. The AVX2 table divides with fused
// multiply-adds, hence it needs FMA as well.
const KernelTable* kernelsFor(Variant v) {
    __builtin_cpu_init();
    switch (v) {
        case Variant::Baseline:
            return &sse2::kTable;
        case Variant::Avx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? &avx2::kTable
                                                                                     : nullptr;
        case Variant::Avx512:
            return __builtin_cpu_supports("avx512f") ? &avx512::kTable : nullptr;
    }
    return nullptr;
}

const KernelTable& activeKernels() {
    if (const KernelTable* t = kernelsFor(Variant::Avx512)) return *t;
    if (const KernelTable* t = kernelsFor(Variant::Avx2)) return *t;
    return sse2::kTable;
}

}  // namespace hmm
