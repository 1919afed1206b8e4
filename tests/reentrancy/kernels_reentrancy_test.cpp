// Every kernel runs on its caller's thread and keeps nothing between calls, so users
// call them from parfor workers and from threads of their own. Here every core (each
// instruction-set variant of corvash too) and every module is called from several
// threads at once, each thread on its own mix of problems, and every result must
// equal, bit for bit, the result of the same call made alone. Built with
// -DHMM_TSAN=ON this runs under ThreadSanitizer, which also reports any data race.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "api/corvash.h"
#include "api/drusket.h"
#include "api/pelmoria.h"
#include "api/quenmore.h"
#include "api/tilbery.h"
#include "dispatch/dispatch.h"
#include "module_runner.h"
#include "mxhost.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Copies the raw object bytes of n elements (not n bytes), so a later comparison of two Bytes is
// bitwise: a NaN equals a NaN with the same bits, while 0.0 and -0.0 differ. T must be a plain
// type without padding, as padding bytes could differ between equal values.
template <class T>
void append(Bytes& out, const T* p, std::size_t n) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    out.insert(out.end(), b, b + n * sizeof(T));
}
template <class T>
void append(Bytes& out, const std::vector<T>& v) {
    append(out, v.data(), v.size());
}

// One problem: a transition matrix, a state matrix and trajectory ends.
struct Problem {
    // T rows and N states: Q holds N * N weights, H holds T * N, and ends holds the trajectory
    // ends as doubles, the type in which they are passed on.
    std::int32_t T = 0, N = 0;
    std::vector<double> Q, H, ends;
    std::string name;
};

// The same seed and sizes give the same problem. Weights are drawn from [0.05, 1), so the
// logarithms are finite and lie between about -3.0 and 0. Rows are not normalised, as only the
// repeatability of a result matters here.
Problem makeProblem(std::uint64_t seed, std::int32_t T, std::int32_t N, std::int32_t K, bool logDomain) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.05, 1.0);
    Problem p;
    p.T = T;
    p.N = N;
    for (std::int32_t i = 0; i < N * N; ++i) p.Q.push_back(logDomain ? std::log(u(rng)) : u(rng));
    for (std::int32_t i = 0; i < T * N; ++i) p.H.push_back(logDomain ? std::log(u(rng)) : u(rng));
    // With N = 1 the matrix has the single element Q[0], so the guard also keeps this write inside
    // the vector.
    if (logDomain && N > 1) p.Q[1] = -std::numeric_limits<double>::infinity();  // a forbidden step
    // Integer division spreads the ends and makes the last one exactly T: T = 70 with K = 3 gives
    // 23, 46, 70. K must not exceed T, or ends would be zero or repeat.
    for (std::int32_t k = 1; k <= K; ++k) p.ends.push_back(static_cast<double>(k * T / K));
    p.name = "T=" + std::to_string(T) + " N=" + std::to_string(N) + " K=" + std::to_string(K);
    return p;
}

// One complete call, returning what it produced as bytes. Several threads invoke the same run at
// the same time, so a closure may only read what it captured and must allocate its output and work
// buffers inside the call.
struct Job {
    std::string name;
    std::function<Bytes()> run;
};

// The sizes cover one state, the widths around the vector lanes, and rows enough
// for several vectors of rows.
std::vector<Problem> problems(bool logDomain, std::uint64_t salt) {
    std::vector<Problem> v;
    // Each salt has its own block of seeds: salt 1 uses 1001 to 1021 for its 7 * 3 = 21 problems,
    // salt 2 starts at 2001. Callers with different salts therefore work on different data.
    std::uint64_t seed = 1000 * salt;
    for (std::int32_t N : {1, 2, 3, 5, 8, 13, 33}) {
        for (std::int32_t T : {1, 9, 70}) {
            // A single row cannot be split in three: T = 1 with K = 3 would give the ends 0, 0, 1.
            const std::int32_t K = T >= 9 ? 3 : 1;
            v.push_back(makeProblem(++seed, T, N, K, logDomain));
        }
    }
    return v;
}

// ---------------------------------------------------------------------------
// The cores, each call on buffers of its own: the public entry points, and every
// instruction-set variant this machine runs through its table.

std::vector<hmm::Variant> runnableVariants() {
    // Variants the processor does not support are left out, since executing their instructions
    // would stop the whole test program.
    std::vector<hmm::Variant> v;
    for (hmm::Variant x : hmm::kAllVariants) {
        if (hmm::runs(x, hmm::cpuFeatures())) v.push_back(x);
    }
    return v;
}
// Filled during static initialisation, before any test starts a thread, and only read afterwards.
const std::vector<hmm::Variant> kVariants = runnableVariants();

using MultiFB = decltype(hmm::MultiTrajectoryKernels::multiTrajectoryForwardBackward);
using SingleFB = decltype(hmm::SingleTrajectoryKernels::forwardBackwardPasses);
using Posteriors = decltype(hmm::SingleTrajectoryKernels::posteriorPass);
using Counts = decltype(hmm::SingleTrajectoryKernels::accumulateTransitionCounts);
using MultiViterbi = decltype(hmm::ViterbiKernels::multiTrajectoryViterbi);
using SingleViterbi = decltype(hmm::ViterbiKernels::singleTrajectoryViterbi);

// Runs the kernel with its two output flags as false/false, true/false and true/true, and joins
// the three results. The buffers are new and zeroed on each pass, so counts and gamma can be
// appended even when they were not asked for: whatever the kernel leaves alone compares as zeros.
// The contents of alpha, beta and xi are not part of the result.
Bytes corvashCore(MultiFB run, const Problem& p) {
    Bytes out;
    const std::size_t tn = static_cast<std::size_t>(p.T) * p.N, nn = static_cast<std::size_t>(p.N) * p.N;
    for (int outputs = 1; outputs <= 3; ++outputs) {
        double L = 0;
        std::vector<double> counts(nn), gamma(tn), alpha(tn), beta(tn), xi(nn);
        run(p.Q.data(), p.H.data(), p.T, p.N, p.ends.data(), static_cast<std::int32_t>(p.ends.size()), outputs >= 2,
            outputs == 3, &L, counts.data(), gamma.data(), alpha.data(), beta.data(), xi.data());
        append(out, &L, 1);
        append(out, counts);
        append(out, gamma);
    }
    return out;
}

// The passes must run first, because the posteriors are computed from the alpha and beta they
// write. The success flag becomes the first byte, so a changed verdict counts as a difference even
// if the arrays agree. Qtrans and s are left out of the result.
Bytes pelmoriaCore(SingleFB passes, Posteriors posteriors, const Problem& p) {
    const std::size_t T = static_cast<std::size_t>(p.T), tn = T * p.N, nn = static_cast<std::size_t>(p.N) * p.N;
    std::vector<double> Qtrans(nn), ca(T), alpha(tn), cb(T), beta(tn), gamma(tn), s(T);
    passes(p.T, p.N, p.Q.data(), p.H.data(), Qtrans.data(), ca.data(), alpha.data(), cb.data(), beta.data());
    const bool ok = posteriors(p.T, p.N, alpha.data(), beta.data(), gamma.data(), s.data());
    Bytes out;
    out.push_back(ok ? 1 : 0);
    for (const auto* v : {&ca, &alpha, &cb, &beta, &gamma}) append(out, *v);
    return out;
}

Bytes tilberyCore(Counts run, const Problem& p) {
    // The emission weights, forwards and backwards, stand in for alpha and beta.
    std::vector<double> beta(p.H.rbegin(), p.H.rend());
    // block is work space of the same size as counts and is not compared.
    std::vector<double> counts(static_cast<std::size_t>(p.N) * p.N), block(counts.size());
    run(p.H.data(), beta.data(), p.H.data(), p.Q.data(), p.T, p.N, counts.data(), block.data());
    Bytes out;
    append(out, counts);
    return out;
}

// Only the decoded path is compared; the back pointers and the three rows of N doubles are work
// space private to this call.
Bytes quenmoreCore(MultiViterbi run, const Problem& p) {
    const std::size_t T = static_cast<std::size_t>(p.T), N = static_cast<std::size_t>(p.N);
    std::vector<std::int32_t> path(T), back(T * N);
    std::vector<double> previous(N), current(N), candidate(N);
    run(p.Q.data(), p.H.data(), p.T, p.N, p.ends.data(), static_cast<std::int32_t>(p.ends.size()), path.data(),
        previous.data(), current.data(), back.data(), candidate.data());
    Bytes out;
    append(out, path);
    return out;
}

// Unlike quenmoreCore, this kernel takes no trajectory ends, and its path and back pointers are
// doubles instead of 32-bit integers.
Bytes drusketCore(SingleViterbi run, const Problem& p) {
    const std::size_t T = static_cast<std::size_t>(p.T), N = static_cast<std::size_t>(p.N);
    std::vector<double> path(T), back(T * N), previous(N), current(N), candidate(N);
    run(p.Q.data(), p.H.data(), p.T, p.N, path.data(), previous.data(), current.data(), back.data(), candidate.data());
    Bytes out;
    append(out, path);
    return out;
}

// Builds one job per problem and entry point, then one per problem and runnable variant. The
// forward-backward and count kernels get plain weights, the Viterbi kernels logarithms.
std::vector<Job> coreJobs() {
    std::vector<Job> jobs;
    for (const Problem& p : problems(false, 1)) {
        // p is captured by value: the loop variable refers into a temporary vector that is gone
        // once the loop ends, while the jobs run later.
        jobs.push_back({"corvash " + p.name, [p] { return corvashCore(hmm::multiTrajectoryForwardBackward, p); }});
        jobs.push_back({"pelmoria " + p.name,
                        [p] { return pelmoriaCore(hmm::forwardBackwardPasses, hmm::posteriorPass, p); }});
        jobs.push_back({"tilbery " + p.name, [p] { return tilberyCore(hmm::accumulateTransitionCounts, p); }});
        for (hmm::Variant v : kVariants) {
            // A null table means there are no kernels of this family for the variant, so it adds
            // no job.
            if (const auto* t = hmm::multiTrajectoryKernels(v)) {
                const std::string tag = std::string("/") + t->name + " " + p.name;
                jobs.push_back({"corvash" + tag, [t, p] { return corvashCore(t->multiTrajectoryForwardBackward, p); }});
            }
            if (const auto* t = hmm::singleTrajectoryKernels(v)) {
                const std::string tag = std::string("/") + t->name + " " + p.name;
                jobs.push_back({"pelmoria" + tag,
                                [t, p] { return pelmoriaCore(t->forwardBackwardPasses, t->posteriorPass, p); }});
                jobs.push_back({"tilbery" + tag, [t, p] { return tilberyCore(t->accumulateTransitionCounts, p); }});
            }
        }
    }
    for (const Problem& p : problems(true, 2)) {
        jobs.push_back({"quenmore " + p.name, [p] { return quenmoreCore(hmm::multiTrajectoryViterbi, p); }});
        jobs.push_back({"drusket " + p.name, [p] { return drusketCore(hmm::singleTrajectoryViterbi, p); }});
        for (hmm::Variant v : kVariants) {
            if (const auto* t = hmm::viterbiKernels(v)) {
                const std::string tag = std::string("/") + t->name + " " + p.name;
                jobs.push_back({"quenmore" + tag, [t, p] { return quenmoreCore(t->multiTrajectoryViterbi, p); }});
                jobs.push_back({"drusket" + tag, [t, p] { return drusketCore(t->singleTrajectoryViterbi, p); }});
            }
        }
    }
    return jobs;
}

// ---------------------------------------------------------------------------
// The modules, called as the host calls them, on inputs shared by every thread.

using Entry = void (*)(int, mxArray**, int, const mxArray**);

// Returns null if either the library or its mexFunction cannot be found; moduleJobs reports that.
// The handle is not closed, which keeps the returned pointer valid for the rest of the process.
Entry loadEntry(const std::string& kernel) {
    const std::string path = testing_host::modulePath(kernel);
#ifdef _WIN32
    HMODULE h = LoadLibraryA(path.c_str());
    return h == nullptr ? nullptr : reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(h, "mexFunction")));
#else
    // All modules export the same symbol name. RTLD_LOCAL keeps each one's symbols out of the
    // global scope, and the lookup goes through the handle, so each kernel gets its own entry.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return h == nullptr ? nullptr : reinterpret_cast<Entry>(dlsym(h, "mexFunction"));
#endif
}

// v must be empty or hold m * n values in column-major order; the size is not checked here. The
// caller owns the returned array, and moduleJobs hands it to SharedInputs::keep.
mxArray* matrixOf(std::int32_t m, std::int32_t n, const std::vector<double>& v) {
    mxArray* a = mxhost::create(static_cast<mwSize>(m), static_cast<mwSize>(n), mxDOUBLE_CLASS);
    if (!v.empty()) std::memcpy(mxGetPr(a), v.data(), v.size() * sizeof(double));
    return a;
}

// A module call's outputs (or its message) as bytes; the outputs are freed.
Bytes callModule(Entry entry, int nlhs, const std::vector<const mxArray*>& in) {
    // There is at least one slot, because a MEX function may fill plhs[0] even when called with
    // nlhs = 0.
    std::vector<mxArray*> plhs(static_cast<std::size_t>(nlhs > 1 ? nlhs : 1), nullptr);
    Bytes out;
    try {
        entry(nlhs, plhs.data(), static_cast<int>(in.size()), const_cast<const mxArray**>(in.data()));
    } catch (const std::exception& e) {
        const std::string m = e.what();
        out.insert(out.end(), m.begin(), m.end());
    }
    for (mxArray* a : plhs) {
        if (a == nullptr) continue;
        const std::size_t count = mxGetM(a) * mxGetN(a);
        const mwSize dims[2] = {mxGetM(a), mxGetN(a)};
        // The shape goes in front of the data, so a 2-by-3 and a 3-by-2 output with the same
        // elements still differ.
        append(out, dims, 2);
        append(out, static_cast<const unsigned char*>(mxGetData(a)), count * mxhost::elementSize(mxGetClassID(a)));
        mxhost::hostDestroy(a);
    }
    return out;
}

// The inputs live as long as the test; every thread reads the same arrays.
struct SharedInputs {
    // Owns the module inputs. Jobs hold bare pointers to them, so this object must outlive every
    // run of a job.
    std::vector<mxArray*> arrays;
    std::mutex lock;
    // Takes ownership of the arrays and returns the same pointers as const, in the same order,
    // ready to be used as prhs.
    std::vector<const mxArray*> keep(std::vector<mxArray*> in) {
        std::lock_guard<std::mutex> g(lock);
        arrays.insert(arrays.end(), in.begin(), in.end());
        return std::vector<const mxArray*>(in.begin(), in.end());
    }
    ~SharedInputs() {
        for (mxArray* a : arrays) mxhost::hostDestroy(a);
    }
};

// If a module is missing, records a failure and returns no jobs, which the caller's ASSERT_FALSE
// turns into the end of the test.
std::vector<Job> moduleJobs(SharedInputs& shared) {
    std::vector<Job> jobs;
    const Entry corvash = loadEntry("corvash"), pelmoria = loadEntry("pelmoria"), tilbery = loadEntry("tilbery"),
                quenmore = loadEntry("quenmore"), drusket = loadEntry("drusket");
    for (Entry e : {corvash, pelmoria, tilbery, quenmore, drusket}) {
        if (e == nullptr) ADD_FAILURE() << "a module could not be loaded from " << testing_host::modulePath("");
    }
    if (!(corvash && pelmoria && tilbery && quenmore && drusket)) return jobs;
    for (const Problem& p : problems(false, 3)) {
        const auto K = static_cast<std::int32_t>(p.ends.size());
        std::vector<double> beta(p.H.rbegin(), p.H.rend());
        const auto fb = shared.keep({matrixOf(p.N, p.N, p.Q), matrixOf(p.T, p.N, p.H), matrixOf(1, K, p.ends)});
        // The capture copies pointers, not arrays, so all threads read the same inputs and a
        // module that wrote to one would disturb the others.
        jobs.push_back({"corvash.module " + p.name, [=] { return callModule(corvash, 3, fb); }});
        jobs.push_back({"pelmoria.module " + p.name, [=] { return callModule(pelmoria, 5, {fb[0], fb[1]}); }});
        const auto tc = shared.keep({matrixOf(p.T, p.N, beta)});
        // The arguments follow the order used in tilberyCore: H, reversed H, H again, then Q.
        jobs.push_back({"tilbery.module " + p.name, [=] { return callModule(tilbery, 1, {fb[1], tc[0], fb[1], fb[0]}); }});
    }
    for (const Problem& p : problems(true, 4)) {
        const auto K = static_cast<std::int32_t>(p.ends.size());
        // The ends are a K-by-1 column here but a 1-by-K row for corvash, so both orientations are
        // used.
        const auto v = shared.keep({matrixOf(p.N, p.N, p.Q), matrixOf(p.T, p.N, p.H), matrixOf(K, 1, p.ends)});
        jobs.push_back({"quenmore.module " + p.name, [=] { return callModule(quenmore, 1, v); }});
        jobs.push_back({"drusket.module " + p.name, [=] { return callModule(drusket, 1, {v[0], v[1]}); }});
    }
    return jobs;
}

// ---------------------------------------------------------------------------

// Runs every job alone, then all of them from `threads` threads at once, each thread
// starting at a different job; returns the jobs whose results differed.
std::vector<std::string> differencesUnderConcurrency(const std::vector<Job>& jobs, int threads, int rounds) {
    // The expected results are complete before the first thread starts; from then on jobs and
    // alone are only read and need no lock.
    std::vector<Bytes> alone;
    for (const Job& j : jobs) alone.push_back(j.run());

    // A starting gate: each thread counts itself in and then yields until the count is zero, so no
    // thread begins before all have been created. Without it the first could be far ahead of the
    // last.
    std::atomic<int> waiting{threads};
    std::mutex lock;
    std::vector<std::string> differences;
    std::vector<std::thread> pool;
    for (int id = 0; id < threads; ++id) {
        // id is captured by value because the loop goes on changing it; everything else is shared
        // by reference.
        pool.emplace_back([&, id] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            for (int r = 0; r < rounds; ++r) {
                for (std::size_t k = 0; k < jobs.size(); ++k) {
                    // The remainder makes each round visit every job once from a shifted start.
                    // With more than 23 jobs, thread 3 in round 2 begins at job 3 * 7 + 2 = 23,
                    // while thread 0 begins at job 2.
                    const std::size_t i = (k + static_cast<std::size_t>(id) * 7 + static_cast<std::size_t>(r)) % jobs.size();
                    if (jobs[i].run() != alone[i]) {
                        std::lock_guard<std::mutex> g(lock);
                        differences.push_back(jobs[i].name + " (thread " + std::to_string(id) + ")");
                    }
                }
            }
        });
    }
    // The threads refer to local variables of this function, so all must have ended before it
    // returns.
    for (auto& t : pool) t.join();
    return differences;
}

TEST(Reentrancy, EveryCoreGivesTheSameBitsFromManyThreadsAtOnce) {
    const std::vector<Job> jobs = coreJobs();
    ASSERT_FALSE(jobs.empty());
    // Eight threads and four rounds run each job 32 times besides the run alone.
    const std::vector<std::string> d = differencesUnderConcurrency(jobs, 8, 4);
    // The streamed message is evaluated only when the check fails, so d.front() is not called on
    // an empty vector.
    EXPECT_TRUE(d.empty()) << d.size() << " results differed, first: " << d.front();
}

TEST(Reentrancy, EveryModuleGivesTheSameBitsFromManyThreadsAtOnce) {
    // Declared before jobs, so it is destroyed after them and the captured pointers stay valid as
    // long as the jobs exist.
    SharedInputs shared;
    const std::vector<Job> jobs = moduleJobs(shared);
    ASSERT_FALSE(jobs.empty());
    const std::vector<std::string> d = differencesUnderConcurrency(jobs, 8, 4);
    EXPECT_TRUE(d.empty()) << d.size() << " results differed, first: " << d.front();
}

}  // namespace
