// The seed corpus: the calls of the gateway tests (valid problems, every fixed
// check, the classes and shapes we refuse) written in the fuzzer's byte format.
#include <cmath>
#include <limits>

#include "harness.h"

namespace fuzzing {

namespace {

// Leaves every other field at its default, so a seed starts as the plan's own call with T = 5, N =
// 2 and K = 2.
Seed named(const std::string& name) {
    Seed s;
    s.name = name;
    return s;
}

// Kind and shape stay 0, so the values go into a real double array of the role's shape. Like all
// MATLAB data they are listed column by column.
SeedInput withValues(std::vector<double> v) {
    SeedInput in;
    in.values = std::move(v);
    return in;
}

// Problems taken from the gateway tests of each kernel.
void fromTests(const Contract& c, std::vector<Seed>& out) {
    // A kernel name without a branch below adds nothing here and still gets the general seeds of
    // seedsFor().
    const std::string k = c.name;
    if (k == "corvash") {
        Seed s = named("two-trajectories");
        // Six rows and two states account for the 12 values of the second input. The ends 4 and 6
        // split the rows into 1 to 4 and 5 to 6.
        s.T = 6;
        s.inputs = {withValues({0.9, 0.2, 0.1, 0.8}),
                    withValues({0.5, 0.1, 0.4, 0.3, 0.9, 0.2, 0.5, 0.9, 0.6, 0.7, 0.1, 0.8}), withValues({4, 6})};
        out.push_back(s);
        Seed tail = named("uncovered-tail");
        tail.K = 1;
        // T stays 5, so rows 4 and 5 lie after the only end. The two empty entries leave the first
        // inputs to the plan and just hold their places.
        tail.inputs = {SeedInput{}, SeedInput{}, withValues({3})};
        out.push_back(tail);
        Seed frac = named("fractional-last-end");
        frac.K = 1;
        frac.inputs = {SeedInput{}, SeedInput{}, withValues({4.5})};
        out.push_back(frac);
        Seed none = named("no-states");
        none.N = 0;
        none.K = 1;
        out.push_back(none);
    } else if (k == "pelmoria") {
        Seed s = named("worked-example");
        s.T = 3;
        s.inputs = {withValues({0.9, 0.2, 0.1, 0.8}), withValues({0.5, 0.1, 0.4, 0.5, 0.9, 0.6})};
        out.push_back(s);
        Seed disjoint = named("posterior-not-normalisable");
        // With T and N both 2, each list of four values forms a two-by-two identity matrix.
        disjoint.T = 2;
        disjoint.inputs = {withValues({1, 0, 0, 1}), withValues({1, 0, 0, 1})};
        out.push_back(disjoint);
        Seed nan = named("nan-posteriors");
        nan.T = 3;
        // Read as three rows by two columns, the second list has the rows 0.5 0.5, then 0 0, then
        // 0.4 0.6. Dividing the middle row by its sum would be 0 / 0, which is NaN.
        nan.inputs = {withValues({0.9, 0.2, 0.1, 0.8}), withValues({0.5, 0, 0.4, 0.5, 0, 0.6})};
        out.push_back(nan);
    } else if (k == "tilbery") {
        Seed s = named("two-by-two");
        s.T = 2;
        s.inputs = {withValues({1, 7, 1, 7}), withValues({9, 1, 9, 1}), withValues({9, 1, 9, 3}),
                    withValues({0.5, 0.5, 0.5, 0.5})};
        out.push_back(s);
        Seed one = named("one-row");
        one.T = 1;
        out.push_back(one);
        Seed zero = named("no-rows");
        zero.T = 0;
        out.push_back(zero);
    } else if (k == "quenmore") {
        Seed s = named("three-trajectories");
        s.T = 6;
        s.N = 3;
        s.K = 3;
        s.inputs = {SeedInput{}, SeedInput{}, withValues({1, 3.9, 6})};
        out.push_back(s);
        Seed forbidden = named("forbidden-step");
        // Negative infinity is the logarithm of zero. As the second value in column order it sits
        // in row 2, column 1.
        forbidden.inputs = {withValues({0, -std::numeric_limits<double>::infinity(), -1, 0})};
        out.push_back(forbidden);
    } else if (k == "drusket") {
        Seed s = named("ties-and-inf");
        s.T = 4;
        s.N = 3;
        const double inf = std::numeric_limits<double>::infinity();
        // Read as four rows by three columns, rows 1, 2 and 4 hold three equal values each, and
        // row 3 holds negative infinity, 0 and -1.
        s.inputs = {SeedInput{}, withValues({-1, -1, -inf, -2, -1, -1, 0, -2, -1, -1, -1, -2})};
        out.push_back(s);
    }
}

}  // namespace

// The names become file names in make_seeds, so they have to differ within one kernel; a repeated
// name would overwrite the earlier seed. The prefixes and the role names keep the groups apart.
std::vector<Seed> seedsFor(const Contract& c) {
    std::vector<Seed> out;
    out.push_back(named("plan"));
    fromTests(c, out);
    // Codes start at 1 because 0 would mean the kernel's own count. Codes 1 to 8 ask for 0 to 7
    // outputs.
    for (int code = 1; code <= 8; ++code) {
        Seed s = named("nlhs-" + std::to_string(code - 1));
        s.nlhsCode = code;
        out.push_back(s);
    }
    for (int code = 1; code <= 7; ++code) {
        Seed s = named("nrhs-" + std::to_string(code - 1));
        s.nrhsCode = code;
        out.push_back(s);
    }
    for (int T : {0, 1, 2, 23, 64, 65, 1000}) {
        Seed s = named("T-" + std::to_string(T));
        s.T = T;
        // Fewer than two rows cannot be split into two nonempty trajectories, so K drops to 1.
        s.K = T < 2 ? 1 : 2;
        out.push_back(s);
    }
    for (int N : {0, 1, 3, 7, 8, 9, 33, 256, 257}) {
        Seed s = named("N-" + std::to_string(N));
        s.N = N;
        if (N > 64) s.T = 2;  // wide models only with few rows, or they are too slow to fuzz
        out.push_back(s);
    }
    // With the default T = 5, K = 5 leaves one row for each trajectory if none is empty.
    for (int K : {0, 1, 5}) {
        Seed s = named("K-" + std::to_string(K));
        s.K = K;
        out.push_back(s);
    }
    for (std::size_t slot = 0; slot < c.inputs.size(); ++slot) {
        const std::string role = c.inputs[slot].name;
        for (int kind = 9; kind <= 15; ++kind) {
            Seed s = named(role + "-kind-" + std::to_string(kind));
            // Growing the list to slot + 1 gives the earlier inputs default entries, and the later
            // ones decode as defaults, so a single input departs from the plan.
            s.inputs.resize(slot + 1);
            s.inputs[slot].kind = kind;
            out.push_back(s);
        }
        for (int shape = 8; shape <= 15; ++shape) {
            Seed s = named(role + "-shape-" + std::to_string(shape));
            s.inputs.resize(slot + 1);
            s.inputs[slot].shape = shape;
            if (shape == 9) s.inputs[slot].shapeBytes = {11, 0};  // 2^31 - 1 rows
            if (shape == 14) s.inputs[slot].shapeBytes = {7};     // one element past the limit
            out.push_back(s);
        }
        // Steps through 0, 3, 6 and so on to 21, eight seeds in all. None of them repeats the byte
        // 7 used for shape 14 above.
        for (std::uint8_t pair = 0; pair < 24; pair += 3) {
            Seed s = named(role + "-big-" + std::to_string(pair));
            s.inputs.resize(slot + 1);
            s.inputs[slot].shape = 14;
            s.inputs[slot].shapeBytes = {pair};
            out.push_back(s);
        }
        // Every special value: in the last element of an end list, the first of anything else.
        const bool ends = c.inputs[slot].domain == Domain::Ends;
        for (int v = 0; v < 24; ++v) {
            const std::uint8_t code = static_cast<std::uint8_t>(ends ? 1 + v : 160 + v);
            Seed s = named(role + "-value-" + std::to_string(code));
            s.inputs.resize(slot + 1);
            // An end list has two entries at the default K = 2, so the code 255 fills the first
            // and the special code lands in the last. End lists use the codes 1 to 24, other
            // inputs 160 to 183.
            s.inputs[slot].valueCodes = ends ? std::vector<std::uint8_t>{255, code} : std::vector<std::uint8_t>{code};
            out.push_back(s);
        }
    }
    return out;
}

}  // namespace fuzzing
