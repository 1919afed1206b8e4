/*
 * Runs decoded calls through a module and aborts the process when an outcome differs from what the
 * contract expects. harness() loads the module and gathers the allowed messages once; runOne()
 * then takes each input through decoding, expectation, skipping, the call and the checks. The
 * expectation and a byte copy of the inputs are taken before the call, so both describe the inputs
 * as the module received them. Counters in stats() are filled along the way and written at exit.
 */
#include "harness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace fuzzing {

namespace {

// Calls are skipped, not judged, when they would need memory or time a fuzzer
// cannot spend: accepted calls with inputs that are declared only, or large work.
constexpr double kMaxWork = 1 << 18;
// Summed over all outputs of a call: 4194304 elements, which is 32 MiB when they are doubles.
constexpr double kMaxOutputElements = 1 << 22;

// What was tried and how it ended, printed at exit when HMM_FUZZ_STATS names a file.
struct Stats {
    std::map<std::string, std::uint64_t> inputsByClass;
    std::map<std::string, std::uint64_t> outcomes;
    std::map<std::string, std::uint64_t> callsByValue;
    // Calls that passed skip() and went to the module; skipped ones are counted apart and appear
    // in none of the maps.
    std::uint64_t calls = 0;
    std::uint64_t skipped = 0;
    std::string kernel;
};

Stats& stats() {
    static Stats s;
    return s;
}

// Registered as an exit handler, so a run that ends in violation() writes nothing: std::abort does
// not run those handlers.
void writeStats() {
    const char* path = std::getenv("HMM_FUZZ_STATS");
    if (path == nullptr) return;
    FILE* f = std::fopen(path, "w");
    if (f == nullptr) return;
    const Stats& s = stats();
    std::fprintf(f, "kernel %s\ncalls %llu\nskipped %llu\n", s.kernel.c_str(),
                 static_cast<unsigned long long>(s.calls), static_cast<unsigned long long>(s.skipped));
    for (const auto& kv : s.inputsByClass) {
        std::fprintf(f, "input %s %llu\n", kv.first.c_str(), static_cast<unsigned long long>(kv.second));
    }
    for (const auto& kv : s.callsByValue) {
        std::fprintf(f, "values %s %llu\n", kv.first.c_str(), static_cast<unsigned long long>(kv.second));
    }
    for (const auto& kv : s.outcomes) {
        std::fprintf(f, "outcome %s %llu\n", kv.first.c_str(), static_cast<unsigned long long>(kv.second));
    }
    std::fclose(f);
}

// Callers rely on this not returning: checkOutputs() reads an output right after its null check on
// the strength of it.
[[noreturn]] void violation(const Harness& h, const DecodedCall& call, const Expectation& e,
                            const testing_host::CallResult& r, const std::string& what) {
    std::fprintf(stderr, "\n==== %s: contract violated: %s\n", h.contract->name, what.c_str());
    std::fprintf(stderr, "call: %s", call.describe().c_str());
    // Indexed by Expectation::Kind, so the texts must stay in the order of that enum.
    const char* kinds[] = {"the fixed check's message", "a refusal", "acceptance"};
    std::fprintf(stderr, "expected: %s", kinds[e.kind]);
    if (!e.message.empty()) std::fprintf(stderr, " \"%s\"", e.message.c_str());
    if (!e.why.empty()) std::fprintf(stderr, " (%s)", e.why.c_str());
    std::fprintf(stderr, "\nresult: %s \"%s\"; created %zu destroyed %zu returned %zu alive %zu leaked %zu faults %zu\n",
                 r.raised ? "raised" : "returned", r.message.c_str(), r.created, r.destroyed, r.returned, r.alive,
                 r.leaked, r.faults.size());
    for (const auto& f : r.faults) std::fprintf(stderr, "  fault: %s\n", f.c_str());
    std::abort();
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// A copy of every byte an input holds, to show that the call wrote none of them.
struct Snapshot {
    std::vector<std::vector<unsigned char>> parts;
};

// Size of one part, real or imaginary. A sparse array counts as a single element because the host
// allocates room for just one, and multiplying its dimensions would read past the block. A full
// 3-by-2 double gives 6 * 8 = 48 bytes.
std::size_t storedBytes(const DecodedInput& in) {
    if (!in.backed) return 0;
    const mxArray* a = in.array.get();
    const std::size_t count = mxIsSparse(a) ? 1 : static_cast<std::size_t>(in.m * in.n);
    return count * mxhost::elementSize(mxGetClassID(a));
}

// Gives two parts per input, real then imaginary, with an empty part where the pointer is null.
// The fixed order lets two snapshots of the same call be compared part by part.
Snapshot snapshot(const DecodedCall& call) {
    Snapshot s;
    for (const auto& in : call.inputs) {
        const std::size_t bytes = storedBytes(in);
        for (const void* p : {static_cast<const void*>(mxGetData(in.array.get())),
                              static_cast<const void*>(mxGetPi(in.array.get()))}) {
            const auto* b = static_cast<const unsigned char*>(p);
            s.parts.emplace_back(b == nullptr ? nullptr : b, b == nullptr ? nullptr : b + bytes);
        }
    }
    return s;
}

// Comparing bytes rather than numbers makes an untouched NaN equal to itself and shows a change
// from 0 to -0.
bool sameData(const DecodedCall& call, const Snapshot& before) {
    return snapshot(call).parts == before.parts;
}

// Decides before the module runs. A rejected call that may also be accepted is held to the same
// limits as an accepted one, since the module is then free to do the full work.
bool skip(const DecodedCall& call, const Expectation& e) {
    if (e.unknowable) return true;
    const bool mayRun = e.kind == Expectation::Accepted || e.mayAccept;
    for (const auto& in : call.inputs) {
        if (in.backed) continue;
        // A declared-only input is never read by a call that is refused on its shape,
        // but an accepted call, or a check on the values of a trajectory end list,
        // would read data the stand-in host does not hold.
        if (mayRun) return true;
        // What still runs with a declared-only end list is a fixed check settled without reading
        // values, or a list whose size is past the 32-bit range.
        if (in.fits && in.role->domain == Domain::Ends && !(e.kind == Expectation::FixedCheck && !e.fromData)) {
            return true;
        }
    }
    if (mayRun) {
        if (e.work > kMaxWork) return true;
        double elements = 0;
        // Summed in double so that huge declared sizes cannot wrap around. One output of 3000 by
        // 2000 makes 6000000 elements, and the call is skipped.
        for (const auto& o : e.outputs) elements += static_cast<double>(o.m) * static_cast<double>(o.n);
        if (elements > kMaxOutputElements) return true;
    }
    return false;
}

void checkOutputs(const Harness& h, const DecodedCall& call, const Expectation& e, const testing_host::CallResult& r) {
    if (r.leaked != 0) violation(h, call, e, r, "arrays left behind by a successful call");
    if (r.returned != e.outputs.size() || r.alive != r.returned) {
        violation(h, call, e, r, "the call returned other arrays than its documented outputs");
    }
    for (std::size_t i = 0; i < r.outputs.size(); ++i) {
        const mxArray* a = r.out(i);
        // There may be more slots than documented outputs; the extra ones must still be null.
        if (i >= e.outputs.size()) {
            if (a != nullptr) violation(h, call, e, r, "an output slot beyond the documented ones was set");
            continue;
        }
        const OutputShape& want = e.outputs[i];
        if (a == nullptr) violation(h, call, e, r, "output " + std::to_string(i) + " missing");
        if (mxGetM(a) != want.m || mxGetN(a) != want.n || mxGetClassID(a) != want.classid || mxIsComplex(a) ||
            mxIsSparse(a)) {
            std::ostringstream s;
            s << "output " << i << " is " << mxGetM(a) << "-by-" << mxGetN(a) << " class " << mxGetClassID(a)
              << ", documented " << want.m << "-by-" << want.n << " class " << want.classid;
            violation(h, call, e, r, s.str());
        }
    }
    if (e.pathStates > 0) {
        const mxArray* p = r.out(0);
        const std::size_t count = static_cast<std::size_t>(mxGetM(p));
        for (std::size_t t = 0; t < count; ++t) {
            // The loop above has matched the class with the documented one; what is not int32 is
            // read as double.
            double v = mxGetClassID(p) == mxINT32_CLASS ? static_cast<const std::int32_t*>(mxGetData(p))[t]
                                                        : mxGetPr(p)[t];
            // Written as a negated range test so that NaN fails too. With 3 states, 1, 2 and 3
            // pass, while 0, 4 and 2.5 are violations.
            if (!(v >= 1 && v <= static_cast<double>(e.pathStates) && v == std::floor(v))) {
                violation(h, call, e, r, "path entry " + std::to_string(t) + " is " + std::to_string(v));
            }
        }
    }
}

}  // namespace

// One harness serves the whole process: the first call sets it up, and later calls return it
// whatever their arguments are.
Harness& harness(const char* kernel, const char* modulePath, const char* const* literals, std::size_t literalCount) {
    static Harness h;
    if (h.module != nullptr) return h;
    h.contract = findContract(kernel);
    if (h.contract == nullptr) {
        std::fprintf(stderr, "no fuzzing contract for kernel %s\n", kernel);
        std::abort();
    }
    // Static so that the module outlives this function; h.module is only a plain pointer to it.
    static std::unique_ptr<testing_host::Module> module;
    module.reset(new testing_host::Module(modulePath));
    h.module = module.get();
    // Our own messages: every literal of the gateway and of the shared checks, and the
    // checks' "<input> <problem>" forms for every literal that may name an input.
    std::vector<std::string> lits(literals, literals + literalCount);
    // Nothing marks which literals are input names, so each one without a space is tried as a
    // name, along with the role names. A name A and a literal B give the message "A B".
    std::vector<std::string> names = lits;
    for (const auto& role : h.contract->inputs) names.push_back(role.name);
    h.ours = lits;
    for (const auto& name : names) {
        if (name.empty() || name.find(' ') != std::string::npos) continue;
        for (const auto& lit : lits) h.ours.push_back(name + " " + lit);
    }
    // Only this list is sorted, for the binary search in runOne(); h.ours keeps its order and is
    // searched from end to end.
    h.known = h.contract->fixedMessages;
    h.known.insert(h.known.end(), h.ours.begin(), h.ours.end());
    std::sort(h.known.begin(), h.known.end());
    // Touching stats() before registering the handler matters: exit work runs in reverse order, so
    // the counters are destroyed only after writeStats() has read them.
    stats().kernel = kernel;
    std::atexit(writeStats);
    return h;
}

void runOne(Harness& h, const std::uint8_t* data, std::size_t size) {
    DecodedCall call = decode(*h.contract, data, size);
    // These are plain pointers to the arrays held by call, which has to outlive the module call
    // and the checks.
    const std::vector<const mxArray*> raw = call.raw();
    const Expectation e = h.contract->expect(call.nlhs, raw);
    Stats& st = stats();
    if (skip(call, e)) {
        ++st.skipped;
        return;
    }
    ++st.calls;
    // Each kind is one bit, from 1 up to 256, and a call with several kinds counts under each. A
    // kind added after kEndOutsideRows needs a new upper bound here.
    for (std::uint32_t kind = 1; kind <= kEndOutsideRows; kind <<= 1) {
        if (call.valueKinds & kind) ++st.callsByValue[valueKindName(kind)];
    }
    for (const auto& in : call.inputs) {
        ++st.inputsByClass[std::string(in.classLabel) + (in.backed ? "" : "/declared-only") +
                           (in.fits ? "" : "/beyond-32-bit")];
    }

    const Snapshot before = snapshot(call);
    const testing_host::CallResult r = h.module->call(call.nlhs, raw);

    // These checks apply to raised and returned calls alike. The test for destroyed inputs has to
    // come before sameData(), which reads the input arrays again and would touch freed memory.
    if (!r.faults.empty()) violation(h, call, e, r, "destroy of an array that was not alive");
    if (!r.inputsIntact) violation(h, call, e, r, "an input was destroyed");
    if (r.slotsBeyondTouched) violation(h, call, e, r, "an output slot beyond nlhs was written");
    if (!r.hostOutputsCreatedByCall) violation(h, call, e, r, "an output slot holds an array the call did not create");
    if (!sameData(call, before)) violation(h, call, e, r, "the call wrote into an input");

    if (r.raised) {
        ++st.outcomes["raised: " + r.message];
        if (!std::binary_search(h.known.begin(), h.known.end(), r.message)) {
            violation(h, call, e, r, "a message the kernel does not have");
        }
        switch (e.kind) {
            case Expectation::FixedCheck:
                if (r.message != e.message && !(e.oursMayPreempt && contains(h.ours, r.message))) {
                    violation(h, call, e, r, "another message than the fixed check's");
                }
                if (r.created != 0) violation(h, call, e, r, "a refused call created arrays");
                break;
            // Any known message will do here, since the search above has already turned away all
            // others.
            case Expectation::Rejected:
                if (r.created != 0) violation(h, call, e, r, "a refused call created arrays");
                break;
            case Expectation::Accepted:
                // A call within the limits may still raise, but only with a message listed for the
                // computation itself. With lateAliveMin 1 and lateAliveMax 3, one to three arrays
                // may remain; with both at their default 0, none may.
                if (!contains(e.lateMessages, r.message)) violation(h, call, e, r, "a call within the limits was refused");
                if (r.alive < e.lateAliveMin || r.alive > e.lateAliveMax) violation(h, call, e, r, "other arrays alive after the late error");
                break;
        }
        return;
    }

    ++st.outcomes["returned"];
    if (e.kind == Expectation::FixedCheck) violation(h, call, e, r, "returned where the fixed check must fail");
    // A rejected call with mayAccept set goes on to checkOutputs() and must then deliver the
    // outputs listed in the expectation.
    if (e.kind == Expectation::Rejected && !e.mayAccept) violation(h, call, e, r, "a call outside the limits returned");
    if (e.lateRequired) violation(h, call, e, r, "returned where the computation must fail");
    checkOutputs(h, call, e, r);
}

}  // namespace fuzzing
