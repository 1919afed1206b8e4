// Calls every module on fixed inputs and writes the bits of every output, so that
// the builds for two platforms can be compared:
//   module_results write FILE [KERNEL...]     results of this platform's modules
//   module_results compare FILE [KERNEL...]   these results against FILE
// Without kernel names it covers every deliverable of the build. Every output must
// match bit for bit, except corvash's log-likelihood, whose last bits come from the
// platform's log: for it the difference is reported in units in the last place and
// must stay within a small tolerance.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "module_runner.h"

#ifndef HMM_KERNEL_LIST
#error "HMM_KERNEL_LIST must name the deliverables, comma-separated"
#endif

using testing_host::Array;

namespace {

// Difference allowed for a log-likelihood, relative to max(1, |L|): each row's log
// may differ in its last bit, and sums of logs near zero cancel. Observed on Wine:
// at most 2 ulp (relative 4e-16); the difference seen is printed.
constexpr double kLogLikelihoodTolerance = 1e-14;

// Inputs are made from integer arithmetic only, so that both platforms see the
// same bits whatever their library's random distributions do, and each draw is a
// statement of its own: the order in which a call's arguments are evaluated is
// unspecified, and compilers for different processors choose differently.
class Bits {
public:
    explicit Bits(std::uint64_t seed) : s_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (s_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double uniform(double lo, double hi) {  // lo + u (hi - lo), u on a 2^-53 grid
        return lo + static_cast<double>(next() >> 11) * 0x1.0p-53 * (hi - lo);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t s_;
};

std::vector<double> uniformValues(Bits& b, int count, double lo, double hi) {
    std::vector<double> v(static_cast<std::size_t>(count));
    for (double& x : v) x = b.uniform(lo, hi);
    return v;
}

// Trajectory ends 1 <= e_1 < ... < e_K = T, lengths drawn from 1..maxLength.
std::vector<double> endsOf(Bits& b, int T, int maxLength) {
    std::vector<double> ends;
    int at = 0;
    while (at < T) {
        at += 1 + b.below(maxLength);
        if (at > T) at = T;
        ends.push_back(at);
    }
    return ends;
}

struct Case {
    std::string name;
    int nlhs;
    std::vector<Array> inputs;
};

Array M(int m, int n, const std::vector<double>& v) { return testing_host::matrix(m, n, v); }

std::vector<Array> inputs(Array a, Array b, Array c = nullptr, Array d = nullptr) {
    std::vector<Array> v;
    v.push_back(std::move(a));
    v.push_back(std::move(b));
    if (c) v.push_back(std::move(c));
    if (d) v.push_back(std::move(d));
    return v;
}

// Inputs per deliverable, in the order each one takes them.
std::vector<Case> corvashCases() {
    std::vector<Case> cases;
    Bits b(1);
    {
        const int T = 3000, N = 5;
        const auto ends = endsOf(b, T, 900);
        const auto Q = uniformValues(b, N * N, 0.05, 1.0);
        const auto H = uniformValues(b, T * N, 0.01, 2.0);
        cases.push_back({"several trajectories", 3, inputs(M(N, N, Q), M(T, N, H), testing_host::rowVector(ends))});
    }
    {
        // Rows far below one: only the row scaling keeps the recursions finite.
        const int T = 400, N = 3;
        const auto H = uniformValues(b, T * N, 1e-200, 3e-200);
        const auto Q = uniformValues(b, N * N, 0.1, 1.0);
        cases.push_back({"tiny emission weights", 3, inputs(M(N, N, Q), M(T, N, H), testing_host::scalar(T))});
    }
    {
        // L alone over many rows: one log per row, so many chances for the
        // platforms' log to differ in a last bit.
        const int T = 200000, N = 3;
        const auto ends = endsOf(b, T, 20000);
        const auto Q = uniformValues(b, N * N, 0.05, 1.0);
        const auto H = uniformValues(b, T * N, 0.001, 5.0);
        cases.push_back({"log-likelihood over many rows", 1,
                         inputs(M(N, N, Q), M(T, N, H), testing_host::rowVector(ends))});
    }
    // Short calls, where L is small enough that a last-bit difference in one
    // row's log shows in the sum; in long sums it is mostly rounded away.
    for (int call = 0; call < 30000; ++call) {
        const int T = 1 + call % 4, N = 2;
        const auto Q = uniformValues(b, N * N, 0.05, 1.0);
        const auto H = uniformValues(b, T * N, 0.001, 5.0);
        cases.push_back({"short call " + std::to_string(call), 1, inputs(M(N, N, Q), M(T, N, H), testing_host::scalar(T))});
    }
    {
        // A zero row inside the second trajectory, and rows after the last end.
        const int T = 60, N = 4;
        auto H = uniformValues(b, T * N, 0.1, 1.0);
        for (int j = 0; j < N; ++j) H[static_cast<std::size_t>(30 + T * j)] = 0.0;
        const auto Q = uniformValues(b, N * N, 0.1, 1.0);
        cases.push_back({"zero row and uncovered tail", 3,
                         inputs(M(N, N, Q), M(T, N, H), testing_host::columnVector({20, 45, 55}))});
    }
    return cases;
}

std::vector<Case> pelmoriaCases() {
    std::vector<Case> cases;
    Bits b(2);
    {
        const int T = 2500, N = 4;
        const auto Q = uniformValues(b, N * N, 0.05, 1.0);
        const auto qst = uniformValues(b, T * N, 0.01, 2.0);
        cases.push_back({"one long trajectory", 5, inputs(M(N, N, Q), M(T, N, qst))});
    }
    {
        const int T = 300, N = 6;
        const auto Q = uniformValues(b, N * N, 0.1, 1.0);
        const auto qst = uniformValues(b, T * N, 1e-250, 1e-249);
        cases.push_back({"tiny emission weights", 5, inputs(M(N, N, Q), M(T, N, qst))});
    }
    {
        // A zero first row: NaN forward results, no error.
        const int T = 40, N = 3;
        auto q = uniformValues(b, T * N, 0.1, 1.0);
        for (int j = 0; j < N; ++j) q[static_cast<std::size_t>(T * j)] = 0.0;
        const auto Q = uniformValues(b, N * N, 0.1, 1.0);
        cases.push_back({"zero first row", 5, inputs(M(N, N, Q), M(T, N, q))});
    }
    return cases;
}

std::vector<Case> tilberyCases() {
    std::vector<Case> cases;
    Bits b(3);
    for (int T : {2000, 2}) {
        const int N = 5;
        const auto alpha = uniformValues(b, T * N, 0.0, 1.0);
        const auto beta = uniformValues(b, T * N, 0.0, 1.0);
        const auto qst = uniformValues(b, T * N, 0.01, 2.0);
        const auto Q = uniformValues(b, N * N, 0.05, 1.0);
        cases.push_back({"T = " + std::to_string(T), 1, inputs(M(T, N, alpha), M(T, N, beta), M(T, N, qst), M(N, N, Q))});
    }
    return cases;
}

std::vector<Case> quenmoreCases() {
    std::vector<Case> cases;
    Bits b(4);
    {
        const int T = 4000, N = 6;
        const auto ends = endsOf(b, T, 700);
        // Log weights drawn directly: a library log could differ between platforms
        // in a last bit, and the Viterbi kernels call no library function, so their
        // outputs must agree exactly.
        const auto Q = uniformValues(b, N * N, -3.0, 0.0);
        const auto lnH = uniformValues(b, T * N, -4.6, 0.7);
        cases.push_back({"several trajectories", 1, inputs(M(N, N, Q), M(T, N, lnH), testing_host::columnVector(ends))});
    }
    {
        // Few distinct values: many exact ties, decided by the lowest index.
        const int T = 500, N = 4;
        std::vector<double> lnH(static_cast<std::size_t>(T * N)), Q(static_cast<std::size_t>(N * N));
        for (double& x : lnH) x = -static_cast<double>(b.below(3));
        for (double& x : Q) x = b.below(2) == 0 ? -1.0 : -2.0;
        Q[1] = -INFINITY;
        cases.push_back({"ties and a forbidden step", 1,
                         inputs(M(N, N, Q), M(T, N, lnH), testing_host::rowVector({100, 101, 350, 480}))});
    }
    return cases;
}

std::vector<Case> drusketCases() {
    std::vector<Case> cases;
    Bits b(5);
    {
        const int T = 3000, N = 7;
        const auto Q = uniformValues(b, N * N, -3.0, 0.0);
        const auto lnq = uniformValues(b, T * N, -4.6, 0.7);
        cases.push_back({"one long trajectory", 1, inputs(M(N, N, Q), M(T, N, lnq))});
    }
    {
        const int T = 400, N = 3;
        std::vector<double> lnq(static_cast<std::size_t>(T * N)), Q(static_cast<std::size_t>(N * N));
        for (double& x : lnq) x = -static_cast<double>(b.below(2));
        for (double& x : Q) x = b.below(3) == 0 ? -0.5 : -1.5;
        lnq[200] = -INFINITY;
        cases.push_back({"ties and minus infinity", 1, inputs(M(N, N, Q), M(T, N, lnq))});
    }
    return cases;
}

const std::map<std::string, std::function<std::vector<Case>()>>& recipes() {
    static const std::map<std::string, std::function<std::vector<Case>()>> r = {
        {"corvash", corvashCases}, {"pelmoria", pelmoriaCases}, {"tilbery", tilberyCases},
        {"quenmore", quenmoreCases}, {"drusket", drusketCases},
    };
    return r;
}

// The one output whose last bits may differ between platforms: corvash's L.
bool fromPlatformLog(const std::string& kernel, const std::string& key) {
    const std::string first = "|out0";
    return kernel == "corvash" && key.size() > first.size() &&
           key.compare(key.size() - first.size(), first.size(), first) == 0;
}

// One line per output: key, then class, size and the hexadecimal bits of every element.
std::map<std::string, std::string> resultsOf(const std::string& kernel) {
    std::map<std::string, std::string> lines;
    auto it = recipes().find(kernel);
    if (it == recipes().end()) {
        throw std::runtime_error("no inputs for kernel " + kernel + " in " __FILE__);
    }
    testing_host::Module module(testing_host::modulePath(kernel));
    for (const Case& c : it->second()) {
        std::vector<const mxArray*> raw;
        for (const auto& a : c.inputs) raw.push_back(a.get());
        const testing_host::CallResult r = module.call(c.nlhs, raw);
        const std::string prefix = kernel + "|" + c.name + "|";
        if (r.raised) {
            lines[prefix + "error"] = r.message;
            continue;
        }
        if (r.leaked != 0 || !r.faults.empty()) {
            throw std::runtime_error(prefix + " leaked arrays or destroyed foreign ones");
        }
        for (std::size_t k = 0; k < r.outputs.size(); ++k) {
            const mxArray* a = r.out(k);
            std::ostringstream s;
            if (a == nullptr) {
                s << "unset";
            } else {
                const std::size_t count = mxGetM(a) * mxGetN(a);
                const std::size_t width = mxhost::elementSize(mxGetClassID(a));
                s << "class " << static_cast<int>(mxGetClassID(a)) << " size " << mxGetM(a) << "x" << mxGetN(a);
                const auto* bytes = static_cast<const unsigned char*>(mxGetData(a));
                char hex[3];
                s << ' ';
                const bool doubles = mxGetClassID(a) == mxDOUBLE_CLASS;
                for (std::size_t e = 0; e < count; ++e) {
                    // A NaN is written as such: the sign of the NaN that an invalid
                    // operation makes is the processor's (x86-64 sets it, Arm does not).
                    double value;
                    if (doubles) std::memcpy(&value, bytes + e * width, sizeof value);
                    if (doubles && std::isnan(value)) {
                        s << "nan" << (e + 1 < count ? "," : "");
                        continue;
                    }
                    // Little-endian on every platform built here; print most significant byte first.
                    for (std::size_t byte = width; byte-- > 0;) {
                        std::snprintf(hex, sizeof hex, "%02x", bytes[e * width + byte]);
                        s << hex;
                    }
                    s << (e + 1 < count ? "," : "");
                }
            }
            lines[prefix + "out" + std::to_string(k)] = s.str();
        }
    }
    return lines;
}

std::vector<std::string> kernelsFrom(int argc, char** argv) {
    std::vector<std::string> kernels;
    for (int i = 3; i < argc; ++i) kernels.emplace_back(argv[i]);
    if (kernels.empty()) {
        std::stringstream all(HMM_KERNEL_LIST);
        for (std::string k; std::getline(all, k, ',');) {
            if (!k.empty()) kernels.push_back(k);
        }
    }
    return kernels;
}

double doubleFromHex(const std::string& s) {
    if (s == "nan") return NAN;
    const std::uint64_t u = std::stoull(s, nullptr, 16);
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// Distance in representable doubles between two finite values of one sign.
std::uint64_t ulpsApart(double a, double b) {
    std::int64_t ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    return ia > ib ? static_cast<std::uint64_t>(ia - ib) : static_cast<std::uint64_t>(ib - ia);
}

// "class 6 size 1x1 HEX" -> HEX
std::string payload(const std::string& line) { return line.substr(line.rfind(' ') + 1); }

int compare(const std::string& file, const std::vector<std::string>& kernels) {
    std::map<std::string, std::string> reference;
    std::ifstream in(file);
    if (!in) {
        std::cerr << "cannot read " << file << "\n";
        return 2;
    }
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos) reference[line.substr(0, tab)] = line.substr(tab + 1);
    }
    int failures = 0;
    for (const std::string& kernel : kernels) {
        const auto here = resultsOf(kernel);
        std::size_t identical = 0, logDiffering = 0;
        std::uint64_t worstUlps = 0;
        double worstRelative = 0.0;
        for (const auto& [key, value] : here) {
            auto ref = reference.find(key);
            if (ref == reference.end()) {
                std::cout << "FAIL " << key << ": missing from " << file << "\n";
                ++failures;
                continue;
            }
            if (ref->second == value) {
                ++identical;
                continue;
            }
            if (fromPlatformLog(kernel, key) && ref->second.rfind("class 6 size 1x1 ", 0) == 0 &&
                value.rfind("class 6 size 1x1 ", 0) == 0) {
                const double a = doubleFromHex(payload(ref->second));
                const double b = doubleFromHex(payload(value));
                const double relative = std::fabs(a - b) / std::fmax(1.0, std::fabs(a));
                ++logDiffering;
                const std::uint64_t ulps = (std::isfinite(a) && std::isfinite(b) && (a < 0) == (b < 0)) ? ulpsApart(a, b) : ~0ULL;
                std::printf("  %s: L %.17g here, %.17g there: %" PRIu64 " ulp apart, %.3g relative to max(1, |L|)\n", key.c_str(), b, a,
                            ulps, relative);
                if (ulps > worstUlps) worstUlps = ulps;
                if (relative > worstRelative) worstRelative = relative;
                if (!(relative <= kLogLikelihoodTolerance)) {
                    std::cout << "FAIL " << key << ": log-likelihood beyond the tolerance "
                              << kLogLikelihoodTolerance << "\n";
                    ++failures;
                }
                continue;
            }
            std::cout << "FAIL " << key << ": bits differ\n";
            ++failures;
        }
        std::printf("%s: %zu outputs compared, %zu bit-identical", kernel.c_str(), here.size(), identical);
        if (fromPlatformLog(kernel, kernel + "|out0")) {
            std::printf(", %zu log-likelihoods differing (at most %" PRIu64 " ulp, %.3g relative to max(1, |L|))",
                        logDiffering, worstUlps, worstRelative);
        }
        std::printf("\n");
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (std::strcmp(argv[1], "write") != 0 && std::strcmp(argv[1], "compare") != 0)) {
        std::cerr << "usage: module_results write|compare FILE [KERNEL...]\n";
        return 2;
    }
    try {
        const std::vector<std::string> kernels = kernelsFrom(argc, argv);
        if (std::strcmp(argv[1], "compare") == 0) return compare(argv[2], kernels);
        std::ofstream out(argv[2], std::ios::binary);
        for (const std::string& kernel : kernels) {
            for (const auto& [key, value] : resultsOf(kernel)) out << key << '\t' << value << '\n';
        }
        if (!out) {
            std::cerr << "cannot write " << argv[2] << "\n";
            return 2;
        }
        std::cout << "wrote the results of " << kernels.size() << " modules to " << argv[2] << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "module_results: " << e.what() << "\n";
        return 1;
    }
}
