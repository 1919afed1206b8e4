// One kernel through one variant's table, on a synthetic model: for counting the
// instructions a row costs under an emulator (run it at two lengths and take the
// difference), and for timing any variant against the plain loops natively.
//   variant_run KERNEL VARIANT N T [REPS]
// KERNEL: corvash, pelmoria, tilbery, quenmore, drusket; VARIANT: a table's name
// (plain, sse2, avx2, avx512-half-width, avx512, neon). With REPS > 1 it prints the
// best time of REPS calls; with REPS = 1 (the default) it calls once, prints nothing
// but a checksum, and so adds few instructions of its own. KERNEL-setup (say
// drusket-setup) makes the same inputs and calls nothing.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dispatch/dispatch.h"

namespace {

hmm::Variant byName(const char* name, bool& found) {
    for (hmm::Variant v : hmm::kAllVariants) {
        if (std::strcmp(hmm::variantName(v), name) == 0) {
            found = true;
            return v;
        }
    }
    found = false;
    return hmm::Variant::Plain;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s KERNEL VARIANT N T [REPS]\n", argv[0]);
        return 2;
    }
    // KERNEL-setup makes the same inputs and calls nothing: the instructions to
    // subtract from KERNEL's.
    std::string kernel = argv[1];
    const bool setupOnly = kernel.size() > 6 && kernel.compare(kernel.size() - 6, 6, "-setup") == 0;
    if (setupOnly) kernel.resize(kernel.size() - 6);
    bool found = false;
    const hmm::Variant v = byName(argv[2], found);
    const std::int32_t N = std::atoi(argv[3]), T = std::atoi(argv[4]);
    const int reps = argc > 5 ? std::atoi(argv[5]) : 1;
    if (!found || N < 1 || T < 1 || reps < 1) {
        std::fprintf(stderr, "unknown variant or bad sizes\n");
        return 2;
    }
    if (kernel != "corvash" && kernel != "pelmoria" && kernel != "tilbery" && kernel != "quenmore" &&
        kernel != "drusket") {
        std::fprintf(stderr, "unknown kernel %s\n", kernel.c_str());
        return 2;
    }
    const auto* multi = hmm::multiTrajectoryKernels(v);
    const auto* single = hmm::singleTrajectoryKernels(v);
    const auto* viterbi = hmm::viterbiKernels(v);
    if (!multi || !single || !viterbi || !hmm::runs(v, hmm::cpuFeatures())) {
        std::fprintf(stderr, "variant %s is not built or does not run here\n", argv[2]);
        return 2;
    }

    // A model whose rows stay well scaled: Q row-stochastic, emissions in (0.05, 1].
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.05, 1.0);
    const std::size_t TN = static_cast<std::size_t>(T) * N, NN = static_cast<std::size_t>(N) * N;
    std::vector<double> Q(NN), H(TN), lnQ(NN), lnH(TN);
    for (std::int32_t i = 0; i < N; ++i) {
        double s = 0.0;
        for (std::int32_t j = 0; j < N; ++j) s += (Q[i + N * j] = u(rng));
        for (std::int32_t j = 0; j < N; ++j) Q[i + N * j] /= s;
    }
    for (auto& h : H) h = u(rng);
    for (std::size_t k = 0; k < NN; ++k) lnQ[k] = __builtin_log(Q[k]);
    for (std::size_t k = 0; k < TN; ++k) lnH[k] = __builtin_log(H[k]);
    const double ends[1] = {static_cast<double>(T)};

    std::vector<double> alpha(TN), beta(TN), gamma(TN), xi(NN), counts(NN), Qtrans(NN), block(NN);
    std::vector<double> ca(T), cb(T), s(T), path(T), back(TN), previous(N), current(N), candidate(N);
    std::vector<std::int32_t> ipath(T), iback(TN);
    double L = 0.0;
    if (kernel == "tilbery") single->forwardBackwardPasses(T, N, Q.data(), H.data(), Qtrans.data(), ca.data(),
                                                           alpha.data(), cb.data(), beta.data());
    auto call = [&] {
        if (kernel == "corvash") {
            L = 0.0;
            std::fill(alpha.begin(), alpha.end(), 0.0);
            std::fill(beta.begin(), beta.end(), 0.0);
            std::fill(xi.begin(), xi.end(), 0.0);
            std::fill(counts.begin(), counts.end(), 0.0);
            multi->multiTrajectoryForwardBackward(Q.data(), H.data(), T, N, ends, 1, true, true, &L, counts.data(),
                                                  gamma.data(), alpha.data(), beta.data(), xi.data());
        } else if (kernel == "pelmoria") {
            std::fill(alpha.begin(), alpha.end(), 0.0);
            std::fill(beta.begin(), beta.end(), 0.0);
            single->forwardBackwardWithPosteriors(T, N, Q.data(), H.data(), Qtrans.data(), ca.data(), alpha.data(),
                                                  cb.data(), beta.data(), gamma.data(), s.data());
        } else if (kernel == "tilbery") {
            std::fill(counts.begin(), counts.end(), 0.0);
            single->accumulateTransitionCounts(alpha.data(), beta.data(), H.data(), Q.data(), T, N, counts.data(),
                                               block.data());
        } else if (kernel == "quenmore") {
            std::fill(ipath.begin(), ipath.end(), 0);
            viterbi->multiTrajectoryViterbi(lnQ.data(), lnH.data(), T, N, ends, 1, ipath.data(), previous.data(),
                                            current.data(), iback.data(), candidate.data());
        } else if (kernel == "drusket") {
            viterbi->singleTrajectoryViterbi(lnQ.data(), lnH.data(), T, N, path.data(), previous.data(),
                                             current.data(), back.data(), candidate.data());
        }
    };
    double best = 1e300;
    for (int r = 0; r < reps; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!setupOnly) call();
        const auto t1 = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        if (ms < best) best = ms;
    }
    double check = L;
    for (std::int32_t t = 0; t < T; ++t) check += gamma[t] + counts[0] + path[t] + ipath[t];
    if (reps > 1) {
        std::printf("%s %s N=%d T=%d best of %d: %.3f ms (%.3f ns per row) checksum %.17g\n", kernel.c_str(),
                    argv[2], N, T, reps, best, 1e6 * best / T, check);
    } else {
        std::printf("checksum %.17g\n", check);
    }
    return 0;
}
