// Writes the seed corpus of one kernel: make_seeds KERNEL DIRECTORY.
// Each seed is decoded again and must give the call it was written for.
#include <cstdio>
#include <fstream>
#include <string>

#include "harness.h"

// Exits with 2 for wrong arguments or an unknown kernel and with 1 at the first seed that fails
// the round trip. Seeds before that one have already been written by then.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s KERNEL DIRECTORY\n", argv[0]);
        return 2;
    }
    const fuzzing::Contract* c = fuzzing::findContract(argv[1]);
    if (c == nullptr) {
        std::fprintf(stderr, "no fuzzing contract for kernel %s\n", argv[1]);
        return 2;
    }
    int written = 0;
    for (const fuzzing::Seed& seed : fuzzing::seedsFor(*c)) {
        const std::vector<std::uint8_t> bytes = fuzzing::encode(*c, seed);
        const fuzzing::DecodedCall call = fuzzing::decode(*c, bytes.data(), bytes.size());
        // Code 0 stands for the contract's own input count, and a code c above 0 for c - 1, so
        // code 3 means two inputs.
        const int nrhs = seed.nrhsCode == 0 ? static_cast<int>(c->inputs.size()) : (seed.nrhsCode - 1) % 8;
        bool same = call.plan.T == seed.T && call.plan.N == seed.N && call.plan.K == seed.K &&
                    static_cast<int>(call.inputs.size()) == nrhs;
        // Only values a seed spells out are compared; whatever it leaves to the plan has nothing
        // to be checked against.
        for (std::size_t i = 0; same && i < seed.inputs.size() && i < call.inputs.size(); ++i) {
            const auto& v = seed.inputs[i].values;
            const mxArray* a = call.inputs[i].array.get();
            for (std::size_t k = 0; same && k < v.size() && mxGetClassID(a) == mxDOUBLE_CLASS; ++k) {
                // NaN is unequal to itself, so two NaNs are matched by that property.
                same = mxGetPr(a)[k] == v[k] || (v[k] != v[k] && mxGetPr(a)[k] != mxGetPr(a)[k]);
            }
        }
        if (!same) {
            std::fprintf(stderr, "seed %s does not decode to its call:\n%s", seed.name.c_str(), call.describe().c_str());
            return 1;
        }
        // Binary mode keeps Windows from expanding newline bytes, which would change the decoded
        // call.
        std::ofstream f(std::string(argv[2]) + "/" + seed.name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ++written;
    }
    std::printf("%s: %d seeds in %s\n", argv[1], written, argv[2]);
    return 0;
}
