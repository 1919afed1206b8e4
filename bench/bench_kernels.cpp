// Times the plain-loop oracle and the optimised kernels on the same inputs, side by
// side, and the gateway of a module against its bare core.
//
//   hmm_bench [--reps R] [--only NAME] [--quick] [--smoke]
//
// Each time is the fastest of R runs (default 3; the machine is shared, so the
// fastest run is the one least disturbed; the plain loop and the kernel take turns); "spread" is slowest/fastest of the
// optimised runs. Buffers are zero-filled before each run, outside the timing.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "api/corvash.h"
#include "api/drusket.h"
#include "api/pelmoria.h"
#include "api/quenmore.h"
#include "api/tilbery.h"
#include "corvash_reference.h"
#include "dispatch/dispatch.h"
#include "kernels_reference.h"
#include "module_runner.h"
#include "simd/exact_division.h"

namespace {

using Clock = std::chrono::steady_clock;

// Settings for the whole run: main fills them once from the command line and each benchmark then
// reads them through a const reference. A zero in states or nlhs and an empty only mean no filter,
// so the filters can be tested as plain truth values.
struct Options {
    int reps = 3;
    // Compared as an exact string with the kernel or section name. Empty selects everything.
    std::string only;
    bool quick = false;
    bool smoke = false;
    int states = 0;  // only this N (0: all)
    int nlhs = 0;    // only this output count (0: all)
};

// Seconds. The start values are the identities of min and max, so the first run replaces both and
// no special case is needed for it.
struct Timing {
    double best = 1e300, worst = 0.0;
};

// Runs prepare and work in strict alternation and reads the clock around work alone. Because
// prepare writes the output buffers just before, their pages are already resident when work
// starts. With reps of 1, best and worst hold the same single time, which the interleaving callers
// rely on; with reps of 0 neither callback runs and the start values 1e300 and 0 come back.
Timing timeIt(int reps, const std::function<void()>& prepare, const std::function<void()>& work) {
    Timing t;
    for (int r = 0; r < reps; ++r) {
        prepare();
        const auto a = Clock::now();
        work();
        const double s = std::chrono::duration<double>(Clock::now() - a).count();
        t.best = std::min(t.best, s);
        t.worst = std::max(t.worst, s);
    }
    return t;
}

// The plain loop and the optimised kernel, run by turns (the order swapped every
// round), so that both see the same moments of a shared machine: timed one block of
// runs after the other, a change of load between the blocks moved their ratio by up
// to a factor of two.
void timeSideBySide(int reps, Timing& a, const std::function<void()>& prepareA, const std::function<void()>& workA,
                    Timing& b, const std::function<void()>& prepareB, const std::function<void()>& workB) {
    // Both results are reset here, so a caller may pass Timing objects that were used before.
    a = Timing{};
    b = Timing{};
    for (int r = 0; r < reps; ++r) {
        // Even rounds run A then B, odd rounds B then A. The swapped order keeps either side from
        // always finding the caches as the other one left them.
        const Timing first = timeIt(1, r % 2 ? prepareB : prepareA, r % 2 ? workB : workA);
        const Timing second = timeIt(1, r % 2 ? prepareA : prepareB, r % 2 ? workA : workB);
        // The references follow the swap: in an odd round the first run was B, so it has to be
        // folded into b. If the selection here and in the two calls above ever disagreed, the
        // times of the two sides would be mixed.
        Timing& ta = r % 2 ? b : a;  // the one run first
        Timing& tb = r % 2 ? a : b;
        ta.best = std::min(ta.best, first.best);
        ta.worst = std::max(ta.worst, first.worst);
        tb.best = std::min(tb.best, second.best);
        tb.worst = std::max(tb.worst, second.worst);
    }
}

// Equality of representation, stricter than == for zeros, since +0.0 and -0.0 differ here, and
// looser for NaN: two NaNs in the same place match whatever their payload bits. Vectors of
// different length are unequal.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t n = 0; n < a.size(); ++n) {
        if (std::isnan(a[n]) && std::isnan(b[n])) continue;
        if (std::memcmp(&a[n], &b[n], sizeof(double)) != 0) return false;
    }
    return true;
}

// A transition matrix with rows summing to 1, leaning to the diagonal, and
// emission weights of a discrete model: what an EM loop hands the kernels.
std::vector<double> transitions(std::mt19937_64& rng, std::int32_t N) {
    // The lower limit of 0.05 keeps each entry above zero, so the logarithms that benchViterbi
    // takes of this matrix are finite.
    std::uniform_real_distribution<double> u(0.05, 1.0);
    std::vector<double> Q(static_cast<std::size_t>(N * N));
    for (std::int32_t i = 0; i < N; ++i) {
        double sum = 0.0;
        // Column-major storage: row i, column j is at i + N * j. The assignment inside the sum
        // stores the raw weight and adds it in one pass; the next loop divides by the finished
        // sum. With N = 4, off-diagonal weights lie between 0.05 and 1 and the diagonal ones
        // between 4.05 and 5, so staying in a state gets more than half of the row's mass.
        for (std::int32_t j = 0; j < N; ++j) sum += (Q[i + N * j] = u(rng) + (i == j ? N : 0));
        for (std::int32_t j = 0; j < N; ++j) Q[i + N * j] /= sum;
    }
    return Q;
}

// Fills a T-by-N matrix with independent weights that are not normalised. Starting at 0.01 rather
// than 0 keeps them positive, so their logs stay finite. T is widened before the multiplication so
// that the element count is formed in std::size_t.
std::vector<double> emissions(std::mt19937_64& rng, std::int32_t T, std::int32_t N) {
    std::uniform_real_distribution<double> u(0.01, 1.0);
    std::vector<double> H(static_cast<std::size_t>(T) * N);
    for (auto& h : H) h = u(rng);
    return H;
}

// Gives the cumulative end row of each of K trajectories, as doubles because the kernels take them
// that way. The last one is always T.
std::vector<double> evenEnds(std::int32_t T, std::int32_t K) {
    std::vector<double> ends(static_cast<std::size_t>(K));
    for (std::int32_t k = 0; k < K; ++k) {
        // Multiplying before dividing spreads the remainder: T = 10 and K = 3 give 3, 6, 10, so
        // lengths 3, 3 and 4. The product needs 64 bits: T = 1000000 with K = 10000 reaches 10^10,
        // beyond std::int32_t.
        ends[k] = static_cast<double>(static_cast<std::int64_t>(T) * (k + 1) / K);
    }
    return ends;
}

// The column widths here must stay in step with the format string in row, or the table loses its
// alignment.
void header() {
    std::printf("%-9s %4s %8s %5s %4s %10s %10s %7s %8s %8s %6s %s\n", "kernel", "N", "T", "K", "nlhs",
                "ref ms", "opt ms", "ratio", "ref ns", "opt ns", "spread", "bits");
    std::printf("%-9s %4s %8s %5s %4s %10s %10s %7s %8s %8s %6s\n", "", "", "", "", "", "", "", "",
                "/(T*N^2)", "/(T*N^2)", "");
}

// Prints one line of the main table from the best times. A negative nlhs marks a kernel without a
// choice of outputs and prints as a dash. The ratio is plain over optimised, so above 1 means the
// optimised kernel is faster.
void row(const char* kernel, std::int32_t N, std::int32_t T, std::int32_t K, int nlhs, const Timing& ref,
         const Timing& opt, bool same) {
    // Normalises by T * N^2, which makes rows of different size comparable. For example T =
    // 1000000 and N = 4 give 1.6e7 units, so a best time of 16 ms shows as 1 ns per unit. The cast
    // comes first so that the product is formed in double.
    const double work = static_cast<double>(T) * N * N;
    // The temporary std::string from to_string lives until the end of this full expression, so its
    // c_str stays valid for the duration of the printf.
    std::printf("%-9s %4d %8d %5d %4s %10.2f %10.2f %7.2f %8.3f %8.3f %6.2f %s\n", kernel, N, T, K,
                nlhs < 0 ? "-" : std::to_string(nlhs).c_str(), ref.best * 1e3, opt.best * 1e3,
                ref.best / opt.best, ref.best * 1e9 / work, opt.best * 1e9 / work, opt.worst / opt.best,
                same ? "same" : "DIFFER");
    // Shows each row as soon as it is measured, even when stdout is a pipe or a file and would
    // otherwise be buffered; a full run takes long.
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------

struct CorvashBuffers {
    // One complete set of result and work arrays for a corvash call. Each side of a comparison
    // owns its own set, so the results of the last run on both sides are still there to compare
    // once the timing is over.
    double L = 0.0;
    // The declaration order matters: alpha and beta take their size from gamma in the constructor,
    // so gamma has to be declared, and thus initialised, before them.
    std::vector<double> counts, gamma, alpha, beta, xi;
    CorvashBuffers(std::int32_t T, std::int32_t N)
        : counts(N * N), gamma(static_cast<std::size_t>(T) * N), alpha(gamma.size()), beta(gamma.size()), xi(N * N) {}
    // Overwrites in place without resizing, so the data pointers and the memory stay the same from
    // run to run.
    void zero() {
        L = 0.0;
        for (auto* v : {&counts, &gamma, &alpha, &beta, &xi}) std::fill(v->begin(), v->end(), 0.0);
    }
};

// Adapts the vectors to the pointer signature shared by the plain loop, the dispatched kernel and
// the single-layout kernels, so one call site serves them all. The two flags come from nlhs: 1
// sets neither, 2 sets the first, 3 sets both. The number of trajectories is taken from the size
// of ends.
template <class F>
void runCorvash(F f, const std::vector<double>& Q, const std::vector<double>& H, std::int32_t T,
                std::int32_t N, const std::vector<double>& ends, int nlhs, CorvashBuffers& b) {
    f(Q.data(), H.data(), T, N, ends.data(), static_cast<std::int32_t>(ends.size()), nlhs >= 2, nlhs == 3, &b.L,
      b.counts.data(), b.gamma.data(), b.alpha.data(), b.beta.data(), b.xi.data());
}

void benchCorvash(const Options& o, std::int32_t N, std::int32_t T, std::int32_t K, int nlhs) {
    // The seed depends on the shape alone, so a rerun gets the same data, and the three nlhs
    // values of one shape are timed on identical inputs.
    std::mt19937_64 rng(static_cast<std::uint64_t>(N) * 1000003u + T + K);
    const auto Q = transitions(rng, N);
    const auto H = emissions(rng, T, N);
    const auto ends = evenEnds(T, K);
    CorvashBuffers ref(T, N), opt(T, N);
    Timing tr, to;
    timeSideBySide(o.reps, tr, [&] { ref.zero(); },
                             [&] { runCorvash(reference::multiTrajectoryForwardBackward, Q, H, T, N, ends, nlhs, ref); },
                   to, [&] { opt.zero(); },
                             [&] { runCorvash(hmm::multiTrajectoryForwardBackward, Q, H, T, N, ends, nlhs, opt); });
    // The timing has finished, so ref and opt hold what their last run wrote. L is a single double
    // and gets the same rule as sameBits: NaN matches NaN, otherwise the bytes must agree.
    const bool same = (std::isnan(ref.L) && std::isnan(opt.L)) || std::memcmp(&ref.L, &opt.L, sizeof(double)) == 0;
    // Only outputs that were asked for are compared: L always, counts from nlhs = 2, gamma at nlhs
    // = 3. The contents of alpha, beta and xi do not enter the verdict.
    row("corvash", N, T, K, nlhs, tr, to,
        same && (nlhs < 2 || sameBits(ref.counts, opt.counts)) && (nlhs < 3 || sameBits(ref.gamma, opt.gamma)));
}

// pelmoria: both passes and the posterior stage (one call on the optimised side).
struct PelmoriaBuffers {
    // beta and gamma are sized from alpha, so alpha must stay ahead of them in this list.
    std::vector<double> Qtrans, ca, alpha, cb, beta, gamma, s;
    // Return value of the posterior stage. zero() leaves it alone, since each run assigns it anew.
    bool ok = false;
    PelmoriaBuffers(std::int32_t T, std::int32_t N)
        : Qtrans(N * N), ca(T), alpha(static_cast<std::size_t>(T) * N), cb(T), beta(alpha.size()), gamma(alpha.size()), s(T) {}
    void zero() {
        for (auto* v : {&Qtrans, &ca, &alpha, &cb, &beta, &gamma, &s}) std::fill(v->begin(), v->end(), 0.0);
    }
};

// Chains the two plain stages in the order the data needs: fb writes alpha and beta, which pp then
// reads to produce gamma and s. Both stages fall inside the timed work, to match the optimised
// side, where a single call covers the same ground.
template <class FB, class PP>
void runPelmoria(FB fb, PP pp, const std::vector<double>& Q, const std::vector<double>& qst, std::int32_t T,
                 std::int32_t N, PelmoriaBuffers& b) {
    fb(T, N, Q.data(), qst.data(), b.Qtrans.data(), b.ca.data(), b.alpha.data(), b.cb.data(), b.beta.data());
    b.ok = pp(T, N, b.alpha.data(), b.beta.data(), b.gamma.data(), b.s.data());
}

// Times two kernels on one data set. The pelmoria runs happen even when only tilbery is wanted,
// because the alpha and beta they leave in ref are the inputs of the tilbery part.
void benchPelmoriaTilbery(const Options& o, std::int32_t N, std::int32_t T) {
    std::mt19937_64 rng(static_cast<std::uint64_t>(N) * 7919u + T);
    const auto Q = transitions(rng, N);
    const auto qst = emissions(rng, T, N);
    PelmoriaBuffers ref(T, N), opt(T, N);
    Timing tr, to;
    timeSideBySide(o.reps, tr, [&] { ref.zero(); },
                             [&] { runPelmoria(reference::forwardBackwardPasses, reference::posteriorPass, Q, qst, T, N, ref); },
                   to, [&] { opt.zero(); },
                             [&] {
                                 opt.ok = hmm::forwardBackwardWithPosteriors(
                                     T, N, Q.data(), qst.data(), opt.Qtrans.data(), opt.ca.data(), opt.alpha.data(),
                                     opt.cb.data(), opt.beta.data(), opt.gamma.data(), opt.s.data());
                             });
    if (o.only.empty() || o.only == "pelmoria") {
        // Compares the arrays of both passes, their ca and cb vectors, the posteriors and the
        // status flag. Qtrans is left out.
        row("pelmoria", N, T, 1, -1, tr, to,
            sameBits(ref.alpha, opt.alpha) && sameBits(ref.beta, opt.beta) && sameBits(ref.gamma, opt.gamma) &&
                sameBits(ref.ca, opt.ca) && sameBits(ref.cb, opt.cb) && sameBits(ref.s, opt.s) && ref.ok == opt.ok);
    }
    if (o.only.empty() || o.only == "tilbery") {
        // Separate count matrices for the two sides, but one shared block: it is neither cleared
        // between runs nor compared.
        std::vector<double> cr(N * N), co(N * N), block(N * N);
        Timing ur, uo;
        timeSideBySide(o.reps, ur, [&] { std::fill(cr.begin(), cr.end(), 0.0); }, [&] {
            // Both sides read the alpha and beta of the plain passes, so a DIFFER in the tilbery
            // row cannot stem from a difference in the pelmoria results. ref must therefore not be
            // zeroed after the timing above.
            reference::accumulateTransitionCountsPlain(ref.alpha.data(), ref.beta.data(), qst.data(), Q.data(), T, N,
                                                       cr.data(), block.data());
        },
                       uo, [&] { std::fill(co.begin(), co.end(), 0.0); }, [&] {
            hmm::accumulateTransitionCounts(ref.alpha.data(), ref.beta.data(), qst.data(), Q.data(), T, N, co.data(),
                                            block.data());
        });
        row("tilbery", N, T, 1, -1, ur, uo, sameBits(cr, co));
    }
}

// Takes its argument by value, so a temporary is moved in and transformed in place, while a named
// vector is copied and keeps its original values.
std::vector<double> logOf(std::vector<double> v) {
    for (auto& x : v) x = std::log(x);
    return v;
}

void benchViterbi(const Options& o, std::int32_t N, std::int32_t T, std::int32_t K) {
    std::mt19937_64 rng(static_cast<std::uint64_t>(N) * 104729u + T + K);
    const auto Q = logOf(transitions(rng, N));
    const auto lnH = logOf(emissions(rng, T, N));
    // Work vectors of N elements, shared by both sides and both kernels and not cleared between
    // runs. They are left out of the comparison.
    std::vector<double> previous(N), current(N), candidate(N);
    if (o.only.empty() || o.only == "quenmore") {
        const auto ends = evenEnds(T, K);
        // Each side has its own path, but the T-by-N backpointer matrix is shared. The zero lambda
        // clears it before every run, so neither side starts from the other's entries.
        std::vector<std::int32_t> pr(T), po(T), back(static_cast<std::size_t>(T) * N);
        auto zero = [&](std::vector<std::int32_t>& p) { std::fill(p.begin(), p.end(), 0); std::fill(back.begin(), back.end(), 0); };
        Timing tr, to;
        timeSideBySide(o.reps, tr, [&] { zero(pr); }, [&] {
            reference::multiTrajectoryViterbi(Q.data(), lnH.data(), T, N, ends.data(), K, pr.data(), previous.data(),
                                              current.data(), back.data(), candidate.data());
        },
                       to, [&] { zero(po); }, [&] {
            hmm::multiTrajectoryViterbi(Q.data(), lnH.data(), T, N, ends.data(), K, po.data(), previous.data(),
                                        current.data(), back.data(), candidate.data());
        });
        row("quenmore", N, T, K, -1, tr, to, pr == po);
    }
    // This kernel takes no ends array and treats the rows as one trajectory, so it is timed for K
    // = 1 alone. Otherwise it would be measured again on the same shape for the second K that main
    // passes.
    if (K == 1 && (o.only.empty() || o.only == "drusket")) {
        // The path is a vector of doubles here, unlike the integer path of quenmore, hence
        // sameBits in place of ==.
        std::vector<double> pr(T), po(T), back(static_cast<std::size_t>(T) * N);
        Timing tr, to;
        timeSideBySide(o.reps, tr, [] {}, [&] {
            reference::singleTrajectoryViterbi(Q.data(), lnH.data(), T, N, pr.data(), previous.data(), current.data(),
                                               back.data(), candidate.data());
        },
                       to, [] {}, [&] {
            hmm::singleTrajectoryViterbi(Q.data(), lnH.data(), T, N, po.data(), previous.data(), current.data(),
                                         back.data(), candidate.data());
        });
        row("drusket", N, T, 1, -1, tr, to, sameBits(pr, po));
    }
}

// What bounds the kernels, measured on this machine: the throughput of division
// (true division, and the exact sequence of the FMA variants), of log, and the
// single-core streaming read bandwidth.
void trueQuotients(const double* x, std::int32_t n, double divisor, double* q) {
    for (std::int32_t k = 0; k < n; ++k) q[k] = x[k] / divisor;
}

// Measures throughputs to set the kernel times against. Nothing here feeds the tables above; the
// bounds in the trajectory table come from machineRates, which takes its own measurements.
void benchBounds(const Options& o) {
    std::printf("\nbounds\n");
    const std::int32_t n = 1 << 20;
    std::vector<double> x(n), q(n);
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(0.01, 1.0);
    for (auto& v : x) v = u(rng);
    // At least three runs, even for a smaller --reps, since a single disturbed run would make the
    // machine look slower than it is.
    const int reps = std::max(3, o.reps);
    // The divisions of the exact-division targets, beside true division.
    typedef void Quotients(const double*, std::int32_t, double, double*);
    // Pairs a division routine with the instruction set it needs, so that the loop below can skip
    // entries this processor cannot execute.
    struct Division {
        const char* name;
        Quotients* quotients;
        hmm::Variant needs;
    };
    const Division divisions[] = {
        {"sse2", trueQuotients, hmm::Variant::Sse2},
#if HMM_X86_TARGETS
        {"avx2", hmm::avx2_fma::quotients, hmm::Variant::Avx2},
        {"avx512", hmm::avx512_fma::quotients, hmm::Variant::Avx512},
#endif
    };
    for (const Division& dv : divisions) {
        // The check has to come before the call: running AVX2 or AVX-512 instructions on a
        // processor without them ends the program with an illegal instruction.
        if (!hmm::runs(dv.needs, hmm::cpuFeatures())) continue;
        const Timing d = timeIt(reps, [] {}, [&] { dv.quotients(x.data(), n, 3.7, q.data()); });
        std::printf("  division x/b, %-6s %s: %6.3f ns per quotient\n", dv.name,
                    dv.needs == hmm::Variant::Sse2 ? "(true division)                     " : "(split reciprocal, 1 FMA correction)",
                    d.best * 1e9 / n);
    }
    // Collects the results of the loops and is used in the last printf. Without a use of their
    // sums the compiler would be free to drop the loops and the times would mean nothing.
    double sink = 0.0;
    const Timing lg = timeIt(reps, [] {}, [&] {
        double L = 0.0;
        // Each sum depends on the one before, so the additions keep the order of k.
        for (std::int32_t k = 0; k < n; ++k) L = L + std::log(x[k]);
        sink += L;
    });
    std::printf("  log, summed in order:                    %6.3f ns per call\n", lg.best * 1e9 / n);
    // Far larger than usual caches, so the loop reads from main memory. The vector is filled with
    // 1.0 on construction, which touches the pages before the first timed read.
    const std::size_t big = std::size_t(1) << 26;  // 512 MB
    std::vector<double> m(big, 1.0);
    const Timing bw = timeIt(reps, [] {}, [&] {
        // Four independent sums, so that a single chain of dependent additions does not hold the
        // loop back and the memory does. big is a multiple of 4, so no tail loop is needed.
        double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
        for (std::size_t k = 0; k < big; k += 4) {
            a0 += m[k]; a1 += m[k + 1]; a2 += m[k + 2]; a3 += m[k + 3];
        }
        sink += a0 + a1 + a2 + a3;
    });
    std::printf("  streaming read, one core:                %6.1f GB/s  (%g)\n", big * 8.0 / bw.best / 1e9, sink > 0 ? 0.0 : 1.0);
}

// Many trajectories of few states, as the lane layout serves them: for K x length
// = 1000 x 1000, 10000 x 100 and 100 x 10000 (10^6 rows) and N = 2, 4, 8, the plain
// loops against the dispatched kernel (the layout chooseLayout picks), side by side
// with the other layout of the same table, in one run; ns per row beside a bound
// derived from the throughputs measured here (machine bounds): each row needs one log
// (corvash), its divisions (N forward, N backward, N*N counts, N posteriors, by nlhs)
// and its bytes of the T-by-N arrays, and quenmore's rows are a chain of dependent
// operations per trajectory (N additions of the mean, a subtraction, two additions,
// N - 1 maxima) spread over the lanes in flight, and 2N^2 + 3N(N-1) + 6N vector
// operations per row over W lanes. The bound is the largest of these; none of them
// counts the others' work, so it is a floor, not an estimate.
struct MachineRates {
    // The first two and the last two are nanoseconds per operation. bytesPerNs equals GB/s in
    // number, since 10^9 bytes per second is one byte per nanosecond, and is printed as such.
    double log, quotient, bytesPerNs, addLatency, addThroughput;
};

// Measures the rates once per trajectory benchmark and prints them on one line. Each rate is the
// best time over n = 2^20 operations, divided by n.
MachineRates machineRates(const Options& o) {
    const std::int32_t n = 1 << 20;
    std::vector<double> x(n), q(n);
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(0.5, 2.0);
    for (auto& v : x) v = u(rng);
    // The fastest of many runs: a floor taken from a disturbed run would not be one.
    const int reps = o.smoke ? 1 : std::max(11, 2 * o.reps);
    MachineRates r{};
    double sink = 0.0;
    r.log = timeIt(reps, [] {}, [&] {
                double L = 0.0;
                for (std::int32_t k = 0; k < n; ++k) L = L + std::log(x[k]);
                sink += L;
            }).best * 1e9 / n;
    // Starts from true division and lowers the figure with each exact-division variant the
    // processor can run. The smallest has to be kept: a slower quotient would raise the bound
    // above what the fastest kernel can reach.
    r.quotient = timeIt(reps, [] {}, [&] { trueQuotients(x.data(), n, 3.7, q.data()); }).best * 1e9 / n;
#if HMM_X86_TARGETS
    if (hmm::runs(hmm::Variant::Avx2, hmm::cpuFeatures())) {
        r.quotient = std::min(r.quotient, timeIt(reps, [] {}, [&] {
                                              hmm::avx2_fma::quotients(x.data(), n, 3.7, q.data());
                                          }).best * 1e9 / n);
    }
    if (hmm::runs(hmm::Variant::Avx512, hmm::cpuFeatures())) {
        r.quotient = std::min(r.quotient, timeIt(reps, [] {}, [&] {
                                              hmm::avx512_fma::quotients(x.data(), n, 3.7, q.data());
                                          }).best * 1e9 / n);
    }
#endif
    // One chain in which each addition waits for the result of the one before, so the time per
    // step is the latency. The mask keeps the reads within 16 values, so memory does not enter the
    // figure.
    r.addLatency = timeIt(reps, [] {}, [&] {
                       double a = 1.0;
                       for (std::int32_t k = 0; k < n; ++k) a = a + x[k & 15];
                       sink += a;
                   }).best * 1e9 / n;
    // Eight independent sums let additions overlap, which gives the cost per addition when none
    // waits for another.
    r.addThroughput = timeIt(reps, [] {}, [&] {
                          double a0 = 0, a1 = 0, a2 = 0, a3 = 0, a4 = 0, a5 = 0, a6 = 0, a7 = 0;
                          for (std::int32_t k = 0; k < n; k += 8) {
                              // k advances by 8, so k & 1023 is a multiple of 8 and at most 1016;
                              // p[7] then reaches index 1023 at the furthest. The loop stays
                              // within 8 KB, which fits the first-level cache.
                              const double* p = x.data() + (k & 1023);
                              a0 = a0 + p[0]; a1 = a1 + p[1]; a2 = a2 + p[2]; a3 = a3 + p[3];
                              a4 = a4 + p[4]; a5 = a5 + p[5]; a6 = a6 + p[6]; a7 = a7 + p[7];
                          }
                          sink += a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7;
                      }).best * 1e9 / n;
    const std::size_t big = std::size_t(1) << 25;
    std::vector<double> m(big, 1.0);
    const double bw = timeIt(reps, [] {}, [&] {
                          double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
                          for (std::size_t k = 0; k < big; k += 4) {
                              a0 += m[k]; a1 += m[k + 1]; a2 += m[k + 2]; a3 += m[k + 3];
                          }
                          sink += a0 + a1 + a2 + a3;
                      }).best;
    // For example 2^25 doubles are 268435456 bytes; read in 0.02 s they give about 13.4 bytes per
    // nanosecond.
    r.bytesPerNs = big * 8.0 / (bw * 1e9);
    std::printf("machine: log %.3f ns, quotient %.3f ns, add latency %.3f ns, add %.3f ns each, read %.1f GB/s%s\n",
                r.log, r.quotient, r.addLatency, r.addThroughput, r.bytesPerNs, sink > 0 ? "" : " ");
    return r;
}

// The three-way form of timeSideBySide. The array references fix the length at 3 at compile time,
// and index i means the same contender in t, prepare and work.
void timeThree(int reps, Timing (&t)[3], const std::function<void()> (&prepare)[3],
               const std::function<void()> (&work)[3]) {
    for (auto& x : t) x = Timing{};
    for (int r = 0; r < reps; ++r) {
        for (int i = 0; i < 3; ++i) {
            // Round 0 runs 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs 2, 0, 1. The places are
            // evenly shared when reps is a multiple of 3.
            const int f = (i + r) % 3;  // each takes each place in turn
            const Timing one = timeIt(1, prepare[f], work[f]);
            t[f].best = std::min(t[f].best, one.best);
            t[f].worst = std::max(t[f].worst, one.worst);
        }
    }
}

// Expects t in the order plain loop, dispatched kernel, other layout. Both ratios have the plain
// loop on top, so the larger one marks the faster layout. The lanes flag names the layout of the
// dispatched kernel, not that of the other.
void trajectoriesRow(const char* kernel, std::int32_t N, std::int32_t K, std::int32_t len, int nlhs, bool lanes,
                     const Timing (&t)[3], double bound, bool same) {
    const double rows = static_cast<double>(K) * len;
    std::printf("%-9s %2d %6d %6d %4s %-5s %9.2f %9.2f %9.2f %7.2f %7.2f %8.2f %8.2f %7.2f  %s\n", kernel, N, K, len,
                nlhs < 0 ? "-" : std::to_string(nlhs).c_str(), lanes ? "lanes" : "rows", t[0].best * 1e3,
                t[1].best * 1e3, t[2].best * 1e3, t[0].best / t[1].best, t[0].best / t[2].best,
                t[1].best * 1e9 / rows, t[2].best * 1e9 / rows, bound, same ? "same" : "DIFFER");
    std::fflush(stdout);
}

void benchTrajectories(const Options& o) {
    std::printf("\nmany trajectories: plain loops, ours (the layout chosen), the other layout of the same table\n");
    const MachineRates m = machineRates(o);
    std::printf("%-9s %2s %6s %6s %4s %-5s %9s %9s %9s %7s %7s %8s %8s %7s\n", "kernel", "N", "K", "len", "nlhs",
                "ours", "plain ms", "ours ms", "other ms", "ratio", "other", "ours ns", "other ns", "bound");
    std::printf("%-9s %2s %6s %6s %4s %-5s %9s %9s %9s %7s %7s %8s %8s %7s\n", "", "", "", "", "", "", "", "", "",
                "", "", "/row", "/row", "ns/row");
    const hmm::CpuFeatures cpu = hmm::cpuFeatures();
    struct Shape { std::int32_t K, len; };
    const std::vector<Shape> shapes = o.smoke ? std::vector<Shape>{{64, 40}}
                                              : std::vector<Shape>{{1000, 1000}, {10000, 100}, {100, 10000}};
    for (std::int32_t N : {2, 4, 8}) {
        if (o.states && N != o.states) continue;
        for (const Shape& sh : shapes) {
            // K * len is 10^6 for each full shape and 2560 for the smoke shape. Being a multiple
            // of K, it makes evenEnds produce trajectories of exactly len rows.
            const std::int32_t T = sh.K * sh.len;
            std::mt19937_64 rng(static_cast<std::uint64_t>(N) * 31u + sh.K);
            const auto Q = transitions(rng, N);
            const auto H = emissions(rng, T, N);
            const auto ends = evenEnds(T, sh.K);
            const hmm::TrajectoryLengths lengths = hmm::trajectoryLengths(ends.data(), sh.K);
            if (o.only.empty() || o.only == "trajectories" || o.only == "corvash") {
                const hmm::MultiTrajectoryKernels& table = hmm::multiTrajectoryKernelsFor(N, cpu);
                for (int nlhs = 1; nlhs <= 3; ++nlhs) {
                    if (o.nlhs && nlhs != o.nlhs) continue;
                    // The choice is worked out again here to label the row and to find the
                    // opposite kernel; the dispatched call below is not told about it. The
                    // arguments therefore have to match what the dispatcher uses, or "other" could
                    // end up being the same layout.
                    const bool lanes = hmm::chooseLayout(hmm::KernelGroup::MultiTrajectory, table.variant, N, lengths,
                                                         nlhs >= 2) == hmm::Layout::Lanes;
                    // Taken from the same table as the chosen one, so the two differ in layout and
                    // not in instruction set.
                    hmm::MultiTrajectoryFn* other = lanes ? table.multiTrajectoryForwardBackward : table.multiTrajectoryLanes;
                    CorvashBuffers b[3] = {CorvashBuffers(T, N), CorvashBuffers(T, N), CorvashBuffers(T, N)};
                    Timing t[3];
                    const std::function<void()> prepare[3] = {[&] { b[0].zero(); }, [&] { b[1].zero(); },
                                                              [&] { b[2].zero(); }};
                    const std::function<void()> work[3] = {
                        [&] { runCorvash(reference::multiTrajectoryForwardBackward, Q, H, T, N, ends, nlhs, b[0]); },
                        [&] { runCorvash(hmm::multiTrajectoryForwardBackward, Q, H, T, N, ends, nlhs, b[1]); },
                        [&] { runCorvash(other, Q, H, T, N, ends, nlhs, b[2]); }};
                    timeThree(o.reps, t, prepare, work);
                    // Both optimised results are held against the plain loop, so one DIFFER covers
                    // either layout.
                    bool same = true;
                    for (int i = 1; i < 3; ++i) {
                        same = same && ((std::isnan(b[0].L) && std::isnan(b[i].L)) ||
                                        std::memcmp(&b[0].L, &b[i].L, sizeof(double)) == 0);
                        if (nlhs >= 2) same = same && sameBits(b[0].counts, b[i].counts);
                        if (nlhs == 3) same = same && sameBits(b[0].gamma, b[i].gamma);
                    }
                    // For N = 4: 4 divisions per row at nlhs = 1, 4 + 4 + 16 = 24 at nlhs = 2 and
                    // 28 at nlhs = 3.
                    const double divisions = N + (nlhs >= 2 ? N + N * N : 0) + (nlhs == 3 ? N : 0);
                    // Counts the T-by-N arrays touched per row: two at nlhs = 1, three at 2 and
                    // four at 3. With N = 4 and nlhs = 3 that is 8 * 4 * 4 = 128 bytes.
                    const double bytes = 8.0 * N * (2 + (nlhs >= 2 ? 1 : 0) + (nlhs == 3 ? 1 : 0));
                    const double bound = std::max({m.log, divisions * m.quotient, bytes / m.bytesPerNs});
                    trajectoriesRow("corvash", N, sh.K, sh.len, nlhs, lanes, t, bound, same);
                }
            }
            if (o.only.empty() || o.only == "trajectories" || o.only == "quenmore") {
                const hmm::ViterbiKernels& table = hmm::viterbiKernelsFor(N, cpu);
                const bool lanes =
                    hmm::chooseLayout(hmm::KernelGroup::Viterbi, table.variant, N, lengths, false) == hmm::Layout::Lanes;
                // As above, the layout that was not chosen, from the same table.
                hmm::MultiViterbiFn* other = lanes ? table.multiTrajectoryViterbi : table.multiTrajectoryViterbiLanes;
                const auto lnQ = logOf(Q);
                const auto lnH = logOf(H);
                // Shared by the three contenders, while path and back exist once per contender.
                std::vector<double> previous(N), current(N), candidate(N);
                std::vector<std::int32_t> path[3], back[3];
                for (int i = 0; i < 3; ++i) {
                    path[i].assign(static_cast<std::size_t>(T), 0);
                    back[i].assign(static_cast<std::size_t>(T) * N, 0);
                }
                hmm::MultiViterbiFn* fns[3] = {reference::multiTrajectoryViterbi, hmm::multiTrajectoryViterbi, other};
                Timing t[3];
                std::function<void()> prepare[3], work[3];
                for (int i = 0; i < 3; ++i) {
                    // i is captured by value because the lambda runs later, inside timeThree, when
                    // the loop variable is gone. The arrays are captured by reference and outlive
                    // that call.
                    prepare[i] = [&, i] {
                        std::fill(path[i].begin(), path[i].end(), 0);
                        std::fill(back[i].begin(), back[i].end(), 0);
                    };
                    work[i] = [&, i] {
                        fns[i](lnQ.data(), lnH.data(), T, N, ends.data(), sh.K, path[i].data(), previous.data(),
                               current.data(), back[i].data(), candidate.data());
                    };
                }
                timeThree(o.reps, t, prepare, work);
                // The backpointer matrix is scratch: the lanes leave it untouched.
                const bool same = path[0] == path[1] && path[0] == path[2];
                const int w = hmm::laneWidth(table.variant);
                // Trajectories advanced at the same time: w per vector, and two vectors' worth for
                // N up to 4. With w = 4 that is 8 for N = 4 and 4 for N = 8.
                const double inFlight = (N <= 4 ? 2.0 : 1.0) * w;
                // N = 4 gives a chain of 4 + 3 + 3 = 10 dependent operations per row; with 8
                // trajectories in flight the cost per row is 10 / 8 = 1.25 add latencies.
                const double chain = (N + 3 + (N - 1)) * m.addLatency / inFlight;
                // N = 4 gives 32 + 36 + 24 = 92 operations; over w = 4 lanes that is 23 per row,
                // each charged at the measured cost of an addition.
                const double issue = (2.0 * N * N + 3.0 * N * (N - 1) + 6.0 * N) / w * m.addThroughput;
                // lnH read and the path written (with the read for ownership); the rows
                // also write the backpointers (and read them for ownership).
                const double bytes = 8.0 * N + 8.0 + (lanes ? 0.0 : 8.0 * N);
                const double bound = std::max({chain, issue, bytes / m.bytesPerNs});
                trajectoriesRow("quenmore", N, sh.K, sh.len, -1, lanes, t, bound, same);
            }
        }
    }
}

// The module through the stand-in host against the bare optimised core (buffers
// zeroed outside its timing): what the gateway adds on top of the computation.
void benchGatewayOverhead(const Options& o) {
    using namespace testing_host;
    std::printf("\ngateway overhead: corvash%s called through the stand-in host vs the bare core\n",
                HMM_BENCH_MODULE_SUFFIX);
    std::printf("(core: warm zero-filled buffers; fresh: the core on buffers obtained zero-filled for the call,\n"
                " as the host's creation calls give them; overhead = module / core - 1, and against fresh)\n");
    std::printf("(paired: the module and the core on fresh buffers called back to back, in alternating order,\n"
                " %s pairs; the median of the pairs' module/fresh - 1, and the middle half of them)\n",
                o.smoke ? "3" : "41");
    std::printf("%4s %8s %5s %4s %10s %10s %10s %9s %9s %9s %17s\n", "N", "T", "K", "nlhs", "core us", "fresh us",
                "module us", "overhead", "vs fresh", "paired", "middle half");
    // Constructed once, ahead of the sizes, so opening the module is not part of any measured
    // time.
    Module module(std::string(HMM_BENCH_MODULE_DIR) + "/corvash" + HMM_BENCH_MODULE_SUFFIX);
    struct Size { std::int32_t N, T; };
    const std::vector<Size> sizes = o.smoke ? std::vector<Size>{{4, 2500}}
                                            : std::vector<Size>{{2, 5000}, {4, 2500}, {4, 25000}, {16, 625}, {16, 62500}, {32, 10000}};
    for (const Size& s : sizes) {
        std::mt19937_64 rng(s.N * 7 + s.T);
        const auto Q = transitions(rng, s.N);
        const auto H = emissions(rng, s.T, s.N);
        // About 1000 rows per trajectory, but at least one trajectory: T = 625 gives K = 1 and T =
        // 2500 gives K = 2, with ends 1250 and 2500.
        const std::int32_t K = std::max<std::int32_t>(1, s.T / 1000);
        const auto ends = evenEnds(s.T, K);
        // The host arrays are built once from the same vectors the core reads, outside the timing,
        // so both sides work on equal inputs.
        const Array q = matrix(s.N, s.N, Q), h = matrix(s.T, s.N, H), e = rowVector(ends);
        CorvashBuffers core(s.T, s.N);
        const int reps = std::max(5, o.reps * 5);
        const Timing tc = timeIt(reps, [&] { core.zero(); },
                                 [&] { runCorvash(hmm::multiTrajectoryForwardBackward, Q, H, s.T, s.N, ends, 3, core); });
        // The core plus the cost of its memory: allocation, first touch of the pages and release
        // are all inside the timed call. Comparing the module with this separates the gateway's
        // own work from the price of fresh buffers, which the warm core run does not pay.
        const auto fresh = [&] {
            const std::size_t tn = static_cast<std::size_t>(s.T) * s.N, nn = static_cast<std::size_t>(s.N) * s.N;
            double* L = static_cast<double*>(std::calloc(1, sizeof(double)));
            double* c = static_cast<double*>(std::calloc(nn, sizeof(double)));
            double* g = static_cast<double*>(std::calloc(tn, sizeof(double)));
            double* a = static_cast<double*>(std::calloc(tn, sizeof(double)));
            double* b = static_cast<double*>(std::calloc(tn, sizeof(double)));
            double* x = static_cast<double*>(std::calloc(nn, sizeof(double)));
            // Both flags are true, which corresponds to the nlhs of 3 used for the warm core and
            // the module call. The six buffers go in the order L, counts, gamma, alpha, beta, xi,
            // as in runCorvash.
            hmm::multiTrajectoryForwardBackward(Q.data(), H.data(), s.T, s.N, ends.data(), K, true, true, L, c, g, a, b, x);
            for (double* p : {a, b, x, L, c, g}) std::free(p);
        };
        const auto viaModule = [&] {
            // The result object is local, so its destruction is timed too, as the frees are in the
            // fresh variant.
            CallResult r = module.call(3, {q.get(), h.get(), e.get()});
            if (r.raised) std::printf("module raised: %s\n", r.message.c_str());
        };
        const Timing tf = timeIt(reps, [] {}, fresh);
        const Timing tm = timeIt(reps, [] {}, viaModule);
        // Back-to-back pairs see the same state of the shared machine, so their
        // ratio is far steadier than the ratio of two separate best-of times.
        const int pairs = o.smoke ? 3 : 41;
        std::vector<double> ratios;
        for (int p = 0; p < pairs; ++p) {
            // Converting the lambda to std::function happens at the call, before the clock is
            // read, so it is not counted.
            const auto time = [](const std::function<void()>& f) {
                const auto a = Clock::now();
                f();
                return std::chrono::duration<double>(Clock::now() - a).count();
            };
            double tFresh, tModule;
            // Even pairs start with the fresh core, odd pairs with the module, so an advantage of
            // going second does not always fall to the same side.
            if (p % 2 == 0) {
                tFresh = time(fresh);
                tModule = time(viaModule);
            } else {
                tModule = time(viaModule);
                tFresh = time(fresh);
            }
            ratios.push_back(tModule / tFresh - 1.0);
        }
        std::sort(ratios.begin(), ratios.end());
        // Indices into the sorted ratios: 41 pairs give the median at 20 and the middle half from
        // 10 to 30; 3 pairs give 1, 0 and 2, so the range is then the full one.
        const double median = ratios[ratios.size() / 2];
        const double lower = ratios[ratios.size() / 4], upper = ratios[(3 * ratios.size()) / 4];
        std::printf("%4d %8d %5d %4d %10.1f %10.1f %10.1f %8.1f%% %8.1f%% %8.1f%% %7.1f%% ..%5.1f%%\n", s.N, s.T, K, 3,
                    tc.best * 1e6, tf.best * 1e6, tm.best * 1e6, (tm.best / tc.best - 1.0) * 100.0,
                    (tm.best / tf.best - 1.0) * 100.0, median * 100.0, lower * 100.0, upper * 100.0);
    }
}

}  // namespace

// Parses the options, then runs the selected sections in a fixed order. Returns 2 after a usage
// message on a bad argument and 0 otherwise; a DIFFER in a table does not change the exit code.
int main(int argc, char** argv) {
    Options o;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        // The bounds test is part of the condition, so an option that lacks its value as the last
        // argument falls through to the usage message instead of reading past argv.
        if (arg == "--reps" && a + 1 < argc) o.reps = std::atoi(argv[++a]);
        else if (arg == "--only" && a + 1 < argc) o.only = argv[++a];
        else if (arg == "--quick") o.quick = true;
        else if (arg == "--smoke") o.smoke = true;
        else if (arg == "--states" && a + 1 < argc) o.states = std::atoi(argv[++a]);
        else if (arg == "--nlhs" && a + 1 < argc) o.nlhs = std::atoi(argv[++a]);
        else {
            std::fprintf(stderr, "usage: %s [--reps R] [--only KERNEL] [--states N] [--nlhs n] [--quick] [--smoke]\n", argv[0]);
            return 2;
        }
    }
    // Done after parsing, so --smoke wins over --reps in whatever order they were given.
    if (o.smoke) o.reps = 1;
    // Names the corvash table for N = 8 as a sample; the tables are looked up by N as well as by
    // processor.
    std::printf("optimised variant: %s\n\n", hmm::multiTrajectoryKernelsFor(8, hmm::cpuFeatures()).name);
    header();
    std::vector<std::int32_t> states = o.smoke ? std::vector<std::int32_t>{4} : std::vector<std::int32_t>{2, 4, 16, 32, 64};
    // Lets --states name a size outside the list: --states 8 appends 8, and the filter in each
    // loop below then skips the others. benchTrajectories has its own list of 2, 4 and 8.
    if (o.states && std::find(states.begin(), states.end(), o.states) == states.end()) states.push_back(o.states);
    // Fewer rows for large N, since the work grows with N^2. For N = 32 this gives 200000 rows,
    // 20000 with --quick and 3000 with --smoke, which takes precedence.
    auto rowsFor = [&](std::int32_t N) -> std::int32_t {
        if (o.smoke) return 3000;
        const std::int32_t T = N >= 32 ? 200000 : 1000000;
        return o.quick ? T / 10 : T;
    };
    auto wanted = [&](const char* k) { return o.only.empty() || o.only == k; };
    if (wanted("corvash")) {
        for (std::int32_t N : states) {
            if (o.states && N != o.states) continue;
            const std::int32_t T = rowsFor(N);
            // One long trajectory, then many of about 1000 rows: T = 1000000 gives K = 1000, and
            // the smoke size of 3000 gives K = 3.
            for (std::int32_t K : {1, T / 1000}) {
                for (int nlhs = 1; nlhs <= 3; ++nlhs) {
                    if (o.nlhs && nlhs != o.nlhs) continue;
                    benchCorvash(o, N, T, K, nlhs);
                }
            }
        }
    }
    // One call serves both kernels and checks the name again inside, so asking for either one
    // enters here.
    if (wanted("pelmoria") || wanted("tilbery")) {
        for (std::int32_t N : states) {
            if (o.states && N != o.states) continue;
            benchPelmoriaTilbery(o, N, rowsFor(N));
        }
    }
    if (wanted("quenmore") || wanted("drusket")) {
        for (std::int32_t N : states) {
            if (o.states && N != o.states) continue;
            const std::int32_t T = rowsFor(N);
            for (std::int32_t K : {1, T / 1000}) benchViterbi(o, N, T, K);
        }
    }
    if (wanted("gateway")) benchGatewayOverhead(o);
    if (o.only.empty() || o.only == "trajectories") benchTrajectories(o);
    // Left out of smoke runs: it allocates 512 MB and repeats each measurement at least three
    // times.
    if (wanted("bounds") && !o.smoke) benchBounds(o);
    return 0;
}
