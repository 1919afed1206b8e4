// What each kernel promises for any call: the message of its fixed checks, in their
// order and with their 32-bit view of the sizes; which calls lie within the limits
// and must succeed with outputs of known shapes; and which lie outside them and must
// be refused before anything is created.
#include <cmath>
#include <cstdint>

#include "harness.h"

namespace fuzzing {

namespace {

constexpr double kMax32 = 2147483647.0;

// Sizes as the gateways hold them: the low 32 bits, as a signed integer.
std::int32_t narrow(mwSize v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
std::int64_t wide(mwSize v) { return static_cast<std::int64_t>(v); }

bool realDouble(const mxArray* a) {
    return mxGetClassID(a) == mxDOUBLE_CLASS && !mxIsComplex(a) && !mxIsSparse(a);
}
bool fits(const mxArray* a) {
    const double m = static_cast<double>(mxGetM(a));
    const double n = static_cast<double>(mxGetN(a));
    return m <= kMax32 && n <= kMax32 && m * n <= kMax32;
}
// Real double data that a gateway may read as such, with every index in 32 bits.
bool readable(const mxArray* a) { return realDouble(a) && fits(a); }

Expectation fixedCheck(const char* message, bool fromData = false) {
    Expectation e;
    e.kind = Expectation::FixedCheck;
    e.message = message;
    e.fromData = fromData;
    return e;
}

Expectation rejected(const char* why) {
    Expectation e;
    e.kind = Expectation::Rejected;
    e.why = why;
    return e;
}

// Every input a real double matrix within the 32-bit limits; else why not.
const char* unreadableInput(const std::vector<const mxArray*>& in) {
    for (const mxArray* a : in) {
        if (!realDouble(a)) return "an input that is not a real, full double matrix";
        if (!fits(a)) return "an input beyond 2^31-1 elements or dimension";
    }
    return nullptr;
}

// The trajectory ends as the computations truncate them: 1 <= e_1 < ... < e_K <= T,
// every value finite and within the 32-bit range.
bool validEnds(const mxArray* ends, std::int32_t K, std::int32_t T) {
    const double* e = mxGetPr(ends);
    std::int64_t previous = 0;
    for (std::int32_t k = 0; k < K; ++k) {
        if (!(e[k] > -2147483649.0 && e[k] < 2147483648.0)) return false;
        const std::int64_t v = static_cast<std::int32_t>(e[k]);
        if (v <= previous || v > T) return false;
        previous = v;
    }
    return true;
}

// K from a 1-by-K or K-by-1 list, 0 for any other shape.
std::int32_t endCount(const mxArray* ends) {
    const std::int32_t rows = narrow(mxGetM(ends));
    const std::int32_t cols = narrow(mxGetN(ends));
    if (rows == 1 && cols >= 1) return cols;
    if (cols == 1 && rows >= 1) return rows;
    return 0;
}

OutputShape doubles(std::int64_t m, std::int64_t n) {
    return {static_cast<mwSize>(m), static_cast<mwSize>(n), mxDOUBLE_CLASS};
}

double dsq(std::int32_t N) { return static_cast<double>(N) * N; }

// corvash(Q, H, iEnds): up to three outputs.
Expectation corvash(int nlhs, const std::vector<const mxArray*>& in) {
    if (nlhs > 3) return fixedCheck("At most three output arguments can be handled.");
    if (in.size() != 3) return fixedCheck("Three input arguments required.");
    const mxArray* Q = in[0];
    const mxArray* H = in[1];
    const mxArray* ends = in[2];
    const std::int32_t T = narrow(mxGetM(H));
    const std::int32_t N = narrow(mxGetN(H));
    const std::int32_t K = endCount(ends);
    if (K == 0) return fixedCheck("iEnds must be a 1-by-N or N-by-1 matrix.");
    if (wide(mxGetM(Q)) != N || mxGetN(Q) != mxGetM(Q)) return fixedCheck("Q is not an N by N matrix.");
    // The range test reads the last end: defined only on real double data.
    if (!readable(ends)) return rejected("iEnds not real double data within the limits");
    if (mxGetPr(ends) == nullptr) {
        Expectation e;
        e.unknowable = true;
        return e;
    }
    if (mxGetPr(ends)[K - 1] > static_cast<double>(T)) return fixedCheck("iEnds outside range of data.", true);
    if (const char* why = unreadableInput(in)) return rejected(why);
    if (!validEnds(ends, K, T)) return rejected("trajectory ends out of order or range");
    Expectation e;
    e.outputs.push_back(doubles(1, 1));
    if (nlhs >= 2) e.outputs.push_back(doubles(N, N));
    if (nlhs == 3) e.outputs.push_back(doubles(T, N));
    e.work = static_cast<double>(T) * (dsq(N) + 1);
    return e;
}

// pelmoria(Q, qst): exactly five outputs; the posterior check may end an accepted call.
Expectation pelmoria(int nlhs, const std::vector<const mxArray*>& in) {
    if (nlhs != 5) return fixedCheck("Five output argument required.");
    if (in.size() != 2) return fixedCheck("Two input argument required.");
    const mxArray* Q = in[0];
    const mxArray* qst = in[1];
    const std::int32_t T = narrow(mxGetM(qst));
    const std::int32_t N = narrow(mxGetN(qst));
    if (wide(mxGetM(Q)) != N || mxGetN(Q) != mxGetM(Q)) return fixedCheck("Q is not an N by N matrix.");
    if (const char* why = unreadableInput(in)) return rejected(why);
    std::vector<OutputShape> shapes = {doubles(T, 1), doubles(T, N), doubles(T, 1), doubles(T, N), doubles(T, N)};
    if (T < 1) {
        // Left open: refuse, or return the empty outputs.
        Expectation e = rejected("no rows");
        e.mayAccept = true;
        e.outputs = shapes;
        return e;
    }
    Expectation e;
    e.outputs = shapes;
    e.lateMessages = {"halvergrin:qt_not_normalizeable in osmundry"};
    e.lateRequired = N == 0;  // every posterior row sums to 0
    // The five outputs stay in their slots; the row sums may be left to the host.
    e.lateAliveMin = 5;
    e.lateAliveMax = 6;
    e.work = static_cast<double>(T) * (dsq(N) + 1);
    return e;
}

// tilbery(alpha, beta, qst, Q): exactly one output.
Expectation tilbery(int nlhs, const std::vector<const mxArray*>& in) {
    if (nlhs != 1) return fixedCheck("One output argument required.");
    if (in.size() != 4) return fixedCheck("Four input argument required.");
    const std::int32_t T = narrow(mxGetM(in[0]));
    const std::int32_t N = narrow(mxGetN(in[0]));
    if (wide(mxGetM(in[1])) != T || wide(mxGetN(in[1])) != N) return fixedCheck("Beta has different size than alpha.");
    if (wide(mxGetM(in[2])) != T || wide(mxGetN(in[2])) != N) return fixedCheck("qst has different size than alpha.");
    if (wide(mxGetM(in[3])) != N || wide(mxGetN(in[3])) != N) return fixedCheck("Q is not an N by N matrix.");
    if (const char* why = unreadableInput(in)) return rejected(why);
    Expectation e;
    e.outputs = {doubles(N, N)};
    e.work = static_cast<double>(T) * (dsq(N) + 1);
    return e;
}

// quenmore(Q, lnH, iEnds): exactly one output, an int32 path.
Expectation quenmore(int nlhs, const std::vector<const mxArray*>& in) {
    if (nlhs != 1) return fixedCheck("One output argument required.");
    if (in.size() != 3) return fixedCheck("Three input arguments required.");
    const mxArray* Q = in[0];
    const mxArray* lnH = in[1];
    const mxArray* ends = in[2];
    const std::int32_t T = narrow(mxGetM(lnH));
    const std::int32_t N = narrow(mxGetN(lnH));
    if (wide(mxGetM(Q)) != N || wide(mxGetN(Q)) != N) {
        return fixedCheck("Q is not an N by N matrix (N = # columns in lnH).");
    }
    const std::int32_t K = endCount(ends);
    if (K == 0) return fixedCheck("iEnds must be a 1-by-N or N-by-1 matrix.");
    if (const char* why = unreadableInput(in)) return rejected(why);
    if (T < 1 || N < 1) return rejected("no rows or no states");
    if (mxGetPr(ends) == nullptr) {
        Expectation e;
        e.unknowable = true;
        return e;
    }
    if (!validEnds(ends, K, T)) return rejected("trajectory ends out of order or range");
    Expectation e;
    e.outputs = {{static_cast<mwSize>(T), 1, mxINT32_CLASS}};
    e.pathStates = N;
    e.work = static_cast<double>(T) * (dsq(N) + 1);
    return e;
}

// drusket(Q, lnqst): exactly one output, a double path.
Expectation drusket(int nlhs, const std::vector<const mxArray*>& in) {
    if (nlhs != 1) return fixedCheck("One output argument required.");
    if (in.size() != 2) return fixedCheck("Two input argument required.");
    const std::int32_t T = narrow(mxGetM(in[1]));
    const std::int32_t N = narrow(mxGetN(in[1]));
    if (wide(mxGetM(in[0])) != N || wide(mxGetN(in[0])) != N) {
        return fixedCheck("Q is not an N by N matrix (N = # columns in lnqst).");
    }
    if (const char* why = unreadableInput(in)) return rejected(why);
    if (T < 1) {
        // Left open: refuse, or decode no rows to an empty path.
        Expectation e = rejected("no rows");
        e.mayAccept = true;
        e.outputs = {doubles(0, 1)};
        return e;
    }
    if (N < 1) return rejected("no states");
    Expectation e;
    e.outputs = {doubles(T, 1)};
    e.pathStates = N;
    e.work = static_cast<double>(T) * (dsq(N) + 1);
    return e;
}

const std::vector<Contract>& contracts() {
    static const std::vector<Contract> all = {
        {"corvash", 3,
         {{"Q", Dim::N, Dim::N, Domain::Linear}, {"H", Dim::T, Dim::N, Domain::Linear},
          {"iEnds", Dim::One, Dim::K, Domain::Ends}},
         {"At most three output arguments can be handled.", "Three input arguments required.",
          "iEnds must be a 1-by-N or N-by-1 matrix.", "Q is not an N by N matrix.", "iEnds outside range of data."},
         corvash},
        {"pelmoria", 5,
         {{"Q", Dim::N, Dim::N, Domain::Linear}, {"qst", Dim::T, Dim::N, Domain::Linear}},
         {"Five output argument required.", "Two input argument required.", "Q is not an N by N matrix.",
          "halvergrin:qt_not_normalizeable in osmundry"},
         pelmoria},
        {"tilbery", 1,
         {{"alpha", Dim::T, Dim::N, Domain::Linear}, {"beta", Dim::T, Dim::N, Domain::Linear},
          {"qst", Dim::T, Dim::N, Domain::Linear}, {"Q", Dim::N, Dim::N, Domain::Linear}},
         {"One output argument required.", "Four input argument required.", "Beta has different size than alpha.",
          "qst has different size than alpha.", "Q is not an N by N matrix."},
         tilbery},
        {"quenmore", 1,
         {{"Q", Dim::N, Dim::N, Domain::Log}, {"lnH", Dim::T, Dim::N, Domain::Log},
          {"iEnds", Dim::One, Dim::K, Domain::Ends}},
         {"One output argument required.", "Three input arguments required.",
          "Q is not an N by N matrix (N = # columns in lnH).", "iEnds must be a 1-by-N or N-by-1 matrix."},
         quenmore},
        {"drusket", 1,
         {{"Q", Dim::N, Dim::N, Domain::Log}, {"lnqst", Dim::T, Dim::N, Domain::Log}},
         {"One output argument required.", "Two input argument required.",
          "Q is not an N by N matrix (N = # columns in lnqst)."},
         drusket},
    };
    return all;
}

}  // namespace

const Contract* findContract(const std::string& name) {
    for (const auto& c : contracts()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

std::vector<std::string> contractNames() {
    std::vector<std::string> v;
    for (const auto& c : contracts()) v.push_back(c.name);
    return v;
}

}  // namespace fuzzing
