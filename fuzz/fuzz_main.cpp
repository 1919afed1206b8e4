// The fuzzer of one gateway; the build names the kernel and its module file and
// lists the string literals of its gateway and of the shared checks.
#include <cstddef>
#include <cstdint>

#include "harness.h"

namespace {
const char* const kLiterals[] = {
#include HMM_FUZZ_LITERALS
};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzzing::Harness& h =
        fuzzing::harness(HMM_FUZZ_KERNEL, HMM_FUZZ_MODULE, kLiterals, sizeof kLiterals / sizeof kLiterals[0]);
    fuzzing::runOne(h, data, size);
    return 0;
}
