// Drives one module file through the stand-in host with calls decoded from fuzzer
// bytes, and judges every call against the kernel's contract.
#ifndef HMM_FUZZ_HARNESS_H
#define HMM_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "module_runner.h"
#include "mxhost.h"

namespace fuzzing {

// ---------------------------------------------------------------------------
// What a kernel promises.

// The size an input has in a call within the limits.
enum class Dim { T, N, K, One };
// How the values of an input are drawn when the bytes leave them to the plan.
enum class Domain { Linear, Log, Ends };

struct Role {
    const char* name;
    Dim rows;
    Dim cols;
    Domain domain;
};

struct OutputShape {
    mwSize m;
    mwSize n;
    mxClassID classid;
};

struct Expectation {
    enum Kind {
        FixedCheck,  // one of the kernel's fixed checks fires: exactly this message, nothing created
        Rejected,   // outside the limits: one of the kernel's messages, nothing created
        Accepted,   // within the limits: outputs of these shapes and classes
    };
    Kind kind = Accepted;
    std::string message;         // FixedCheck
    bool fromData = false;       // FixedCheck decided by reading an input's values
    bool oursMayPreempt = false; // FixedCheck on data that is not real double: ours may come first
    std::string why;             // Rejected: what lies outside the limits (for the report)
    bool mayAccept = false;      // Rejected, but acceptance with `outputs` is also sound
    std::vector<OutputShape> outputs;
    // Accepted: messages that the computation itself may raise, and how many of
    // the arrays the call created stay alive then.
    std::vector<std::string> lateMessages;
    bool lateRequired = false;
    std::size_t lateAliveMin = 0;  // the outputs left in their slots
    std::size_t lateAliveMax = 0;  // and the scratch the kernel may leave to the host
    // Accepted: 1-based state paths in plhs[0] must lie in 1 .. pathStates.
    std::int64_t pathStates = 0;
    double work = 0;  // rough count of inner steps, to skip calls too slow to fuzz
    // The outcome depends on values of an input the stand-in host holds no data for.
    bool unknowable = false;
};

struct Contract {
    const char* name;
    int defaultNlhs;
    std::vector<Role> inputs;
    std::vector<std::string> fixedMessages;
    Expectation (*expect)(int nlhs, const std::vector<const mxArray*>& inputs);
};

const Contract* findContract(const std::string& name);
std::vector<std::string> contractNames();

// ---------------------------------------------------------------------------
// Calls decoded from bytes.

// The sizes a call is planned around; each input takes its shape from them unless
// the bytes say otherwise.
struct Plan {
    int T = 5;
    int N = 2;
    int K = 2;
};

struct DecodedInput {
    std::string what;  // class, storage and shape, for reports and statistics
    const char* classLabel = "";
    mwSize m = 0;
    mwSize n = 0;
    testing_host::Array array;
    bool backed = true;
    bool fits = true;  // dimensions and element count within 2^31 - 1
    const Role* role = nullptr;
};

// Kinds of values a call holds, for the statistics.
enum ValueKind : std::uint32_t {
    kNaN = 1, kPlusInf = 2, kMinusInf = 4, kMinusZero = 8, kSubnormal = 16, kHuge = 32, kNegative = 64,
    kFractionalEnd = 128, kEndOutsideRows = 256,
};
const char* valueKindName(std::uint32_t kind);

struct DecodedCall {
    int nlhs = 0;
    Plan plan;
    std::vector<DecodedInput> inputs;
    std::uint32_t valueKinds = 0;
    std::vector<const mxArray*> raw() const;
    std::string describe() const;
};

// Arrays with more elements than this are declared only (never backed by memory).
constexpr double kBackedLimit = 1 << 17;

DecodedCall decode(const Contract& contract, const std::uint8_t* data, std::size_t size);

// The bytes that decode to a chosen call (for the seed corpus). Every field left
// at its default decodes to the plan's own choice.
struct SeedInput {
    int kind = 0;               // 0 real double; 9 single, 10 int32, 11 logical, 12 char,
                                // 13 sparse, 14 complex, 15 sparse complex
    int shape = 0;              // 0 the role's shape; see decodeShape for the others
    std::vector<std::uint8_t> shapeBytes;
    std::vector<double> values; // explicit values (raw), else the plan's
    std::vector<std::uint8_t> valueCodes;  // or explicit selector codes
};
struct Seed {
    std::string name;
    int nlhsCode = 0;  // 0: the kernel's own count; c > 0: c - 1
    int nrhsCode = 0;  // 0: the kernel's own count; c > 0: c - 1
    int T = 5, N = 2, K = 2;
    std::vector<SeedInput> inputs;  // missing entries decode as defaults
};
std::vector<std::uint8_t> encode(const Contract& contract, const Seed& seed);
std::vector<Seed> seedsFor(const Contract& contract);

// ---------------------------------------------------------------------------
// Judging one call.

struct Harness {
    const Contract* contract = nullptr;
    std::vector<std::string> known;  // every message the kernel may raise
    std::vector<std::string> ours;   // literals from the gateway sources
    testing_host::Module* module = nullptr;
};

// Loads the module and the messages; aborts when anything is missing.
Harness& harness(const char* kernel, const char* modulePath, const char* const* literals,
                 std::size_t literalCount);

// Runs one input; aborts with a report on any violation.
void runOne(Harness& h, const std::uint8_t* data, std::size_t size);

}  // namespace fuzzing

#endif
