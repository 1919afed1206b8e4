#ifndef HMM_TARGET_REGION
#error "generic headers are included by the target sources only, inside their namespace"
#endif
// Single trajectory with every intermediate: scale factors ca and cb, and the
// transposed copy Qtrans (Qtrans(i, j) = Q(j, i), which is also the forward
// recursion's QT layout). The forward and backward recursions advance together.

// A single trajectory's first forward row (alpha(0, ·), its sum into ca(0)) and last
// backward row (1/N), stored, and kept in a and b for the recursions.
template <int NF>
HMM_INLINE void smallTrajectoryEnds(const double* qst, std::int32_t T, double* ca, double* alpha, double* beta, V& a,
                                    V& b) {
    const V h0 = gatherStrided(qst, T, NF);
    ca[0] = laneSum<NF>(h0);
    a = Simd::div(h0, Simd::set1(ca[0]));
    scatterStrided(alpha, T, NF, a);
    b = Simd::set1(1.0 / static_cast<double>(NF));
    scatterStrided(beta + (T - 1), T, NF, b);
}

template <int NF>
inline void singleTrajectoryPasses(std::int32_t T, std::int32_t anyN, const double* Q, const double* qst,
                                   double* Qtrans, double* ca, double* alpha, double* cb, double* beta) {
    const std::int32_t N = NF ? NF : anyN;
    transposeInto(Q, N, Qtrans);
    if (T < 1) return;
    cb[T - 1] = static_cast<double>(N);
    if constexpr (NF > 0 && NF <= W) {
        const SmallModel<NF> model(Q);
        V a, b;
        smallTrajectoryEnds<NF>(qst, T, ca, alpha, beta, a, b);
        for (std::int32_t m = 1; m < T; ++m) smallStep<NF>(model, qst, T, 0, T, m, a, b, ca[m], cb[T - 1 - m], alpha, beta);
    } else {
        alignas(64) double forwardSums[kRowCapacity];
        alignas(64) double backwardSums[kRowCapacity];
        alignas(64) double stepWeights[kRowCapacity];
        alignas(64) double previous[kRowCapacity];
        alignas(64) double next[kRowCapacity];
        V h[kBlockCapacity];
        for (std::int32_t j = 0; j < kRowCapacity; ++j) previous[j] = next[j] = 0.0;
        double first = 0.0;
        for (std::int32_t j = 0; j < N; ++j) first = first + qst[T * j];
        ca[0] = first;
        for (std::int32_t j = 0; j < N; ++j) previous[j] = alpha[T * j] = qst[T * j] / first;
        const double uniform = 1.0 / static_cast<double>(N);
        for (std::int32_t j = 0; j < N; ++j) next[j] = beta[(T - 1) + T * j] = uniform;
        if (NF == 0 && N <= kRingMaxStates) {
            WideRows wide(N, Q, Qtrans);
            for (std::int32_t j = 0; j < N; ++j) {
                wide.previous[j] = previous[j];
                wide.next[j] = next[j];
            }
            wideTrajectory(
                qst, T, N, 0, T, alpha, beta, wide,
                [&](std::int32_t t, double scale) __attribute__((always_inline)) { ca[t] = scale; },
                [&](std::int32_t t, double sum) __attribute__((always_inline)) { cb[t] = sum; });
            return;
        }
        for (std::int32_t m = 1; m < T; ++m) {
            ca[m] = fusedRows(Qtrans, Q, qst, T, N, m, T - 1 - m, alpha, beta, forwardSums, backwardSums,
                              stepWeights, h, cb[T - 1 - m], previous, next);
        }
    }
}

inline void singleTrajectoryPassesBySize(std::int32_t T, std::int32_t N, const double* Q, const double* qst,
                                         double* Qtrans, double* ca, double* alpha, double* cb, double* beta) {
#define HMM_SP(n) singleTrajectoryPasses<n>(T, N, Q, qst, Qtrans, ca, alpha, cb, beta)
    HMM_BY_MODEL_SIZE(N, HMM_SP);
#undef HMM_SP
}

// The posterior of row t from its final rows a = alpha(t, ·) and b = beta(t, ·):
// the products, their sum into s(t), the products divided by it into gamma; ok
// turns false on a sum <= 0 (NaN passes).
template <int NF>
HMM_INLINE void smallPosteriorRow(V a, V b, std::int32_t T, std::int32_t t, double* gamma, double* s, bool& ok) {
    const V p = Simd::mul(a, b);
    const double sum = laneSum<NF>(p);
    s[t] = sum;
    ok = ok && !(sum <= 0.0);
    scatterStrided(gamma + t, T, NF, Simd::div(p, Simd::set1(sum)));
}

// Both passes and the posteriors of one trajectory, for small models (see below).
// Once the two recursions have crossed, each new row meets the other recursion's
// row of the same index, final since it was written: the posteriors of both rows
// are taken there, in the slack of the row-to-row chains, rather than by a pass of
// their own that reads alpha and beta back from memory (at N = 4, T = 10^6 such a
// pass took about 10 ms beside the recursions' 16). As in the posterior pass, every
// row's sum is judged only once all are known: when one fails, gamma is rewritten
// as the undivided products.
template <int NF>
inline bool smallTrajectoryWithPosteriors(std::int32_t T, const double* Q, const double* qst, double* Qtrans,
                                          double* ca, double* alpha, double* cb, double* beta, double* gamma,
                                          double* s) {
    transposeInto(Q, NF, Qtrans);
    if (T < 1) return true;
    cb[T - 1] = static_cast<double>(NF);
    const SmallModel<NF> model(Q);
    V a, b;
    smallTrajectoryEnds<NF>(qst, T, ca, alpha, beta, a, b);
    bool ok = true;
    if (T == 1) {
        smallPosteriorRow<NF>(a, b, T, 0, gamma, s, ok);
    } else {
        // Steps before `crossed` meet no final row of the other recursion; with T
        // odd, step (T-1)/2 computes both recursions' middle row.
        const std::int32_t crossed = T / 2;
        std::int32_t m = 1;
        for (; m < crossed; ++m) smallStep<NF>(model, qst, T, 0, T, m, a, b, ca[m], cb[T - 1 - m], alpha, beta);
        if (T % 2 == 1) {
            smallStep<NF>(model, qst, T, 0, T, m, a, b, ca[m], cb[T - 1 - m], alpha, beta);
            smallPosteriorRow<NF>(a, b, T, m, gamma, s, ok);
            ++m;
        }
        // Each step takes the posteriors of the rows of the step before (the rows of
        // step `last`, in lastA and lastB): their operands are then ready well before
        // the chains' next operations instead of contending with them for the units
        // just as the step's divisions end.
        if (m < T) {
            smallStep<NF>(model, qst, T, 0, T, m, a, b, ca[m], cb[T - 1 - m], alpha, beta);
            V lastA = a, lastB = b;
            std::int32_t last = m;
            const auto lastPosteriors = [&]() __attribute__((always_inline)) {
                smallPosteriorRow<NF>(lastA, gatherStrided(beta + last, T, NF), T, last, gamma, s, ok);
                smallPosteriorRow<NF>(gatherStrided(alpha + (T - 1 - last), T, NF), lastB, T, T - 1 - last, gamma, s,
                                      ok);
            };
            for (++m; m < T; ++m) {
                smallStep<NF>(model, qst, T, 0, T, m, a, b, ca[m], cb[T - 1 - m], alpha, beta);
                lastPosteriors();
                lastA = a;
                lastB = b;
                last = m;
            }
            lastPosteriors();
        }
    }
    if (!ok) {
        for (std::int64_t k = 0; k < static_cast<std::int64_t>(T) * NF; ++k) gamma[k] = alpha[k] * beta[k];
    }
    return ok;
}

// Models up to this size take their posteriors inside the recursions. Beyond it
// the rows' gathers, scatters and lane sums cost the chains more than the pass
// they replace (N = 5: 22.9 to 43.0 ms fused against 22.7 to 27.7 for the two in
// turn; N = 8: 46.2 to 54.7 against 38.1 to 41.2; N = 2 to 4: 13.3 to 25.5 fused
// against 15.1 to 27.9, T = 10^6).
constexpr int kFusedPosteriorMaxStates = 4;

// forwardBackwardPasses followed by posteriorPass (their contracts, their results):
// fused for models of at most W and kFusedPosteriorMaxStates states, the two in
// turn otherwise, the posteriors by the variant's own pass.
template <class Posteriors>
inline bool singleTrajectoryWithPosteriorsBySize(std::int32_t T, std::int32_t N, const double* Q, const double* qst,
                                                 double* Qtrans, double* ca, double* alpha, double* cb,
                                                 double* beta, double* gamma, double* s,
                                                 const Posteriors& posteriors) {
    switch (N) {
#define HMM_SWP(n)                                                                                   \
    case n:                                                                                          \
        if constexpr (n <= W && n <= kFusedPosteriorMaxStates) {                                     \
            return smallTrajectoryWithPosteriors<n>(T, Q, qst, Qtrans, ca, alpha, cb, beta, gamma, s); \
        }                                                                                            \
        break;
        HMM_SWP(1) HMM_SWP(2) HMM_SWP(3) HMM_SWP(4) HMM_SWP(5) HMM_SWP(6) HMM_SWP(7) HMM_SWP(8)
#undef HMM_SWP
        default: break;
    }
    singleTrajectoryPassesBySize(T, N, Q, qst, Qtrans, ca, alpha, cb, beta);
    return posteriors(T, N, alpha, beta, gamma, s);
}

// Posterior products and their row sums s (lanes over rows; s assigned).
template <bool PART>
HMM_INLINE void productsAndSums(const double* alpha, const double* beta, std::int32_t T, std::int32_t N,
                                std::int32_t t0, int n, double* gamma, double* s, bool ahead = false) {
    const V sum = productsWithRowSums<PART>(alpha, beta, T, N, t0, n, gamma, ahead);
    if (PART) Simd::storen(s + t0, sum, n); else Simd::store(s + t0, sum);
}

// Rows ahead of the posteriors' block whose lines of alpha, beta (and gamma, when
// its stores are not streamed) are requested, into L2: 16 vectors of rows. At N = 32,
// T = 2*10^5 (stores not streamed) the pass took 12.6 to 16 ms with 4 vectors ahead
// into L1, 10.0 to 12.5 ms with 16 into L2; 8 and 32 into L2 measured no better.
constexpr std::int32_t kPosteriorStreamAhead = 16 * W;

// Posteriors of matrices of at least this many elements have gamma written with
// streaming stores (when its columns allow it, see posteriorsWithSums): 1 MiB per
// matrix, past what L2 would keep for the caller anyway.
constexpr std::int64_t kStreamedPosteriorElements = 1 << 17;

// The posteriors of the n rows from t0: gamma = alpha .* beta, each row divided by
// its sum; returns the sums (lanes over rows). makeQuotient(sum, n, test) gives the
// division of the block's products by the sums, test having taken every product of
// the block (makeQuotient.blockTest()), so that a block whose products all allow it
// divides without a check of each quotient; the division is applied as its own
// type (apply), so that a block's quotients run without a test of the mode each.
// Each element of gamma is stored once, by a streaming store when STREAM (then
// every column's block starts on a vector boundary): the products of the first
// kBlockCapacity columns (one vector each, a buffer of kRowCapacity doubles as the
// recursions' h) are kept for the division, those of further columns taken again
// from alpha and beta (in L1 by then) rather than stored into gamma and read back.
// Keeping them measured faster than taking all of them again (N = 32, T = 1000,
// in cache, against the form that took every product again and checked every
// quotient's lane: 1.26 to 1.27 times its speed, against 1.19 to 1.20 with every
// product taken again). prefetch(o) is called for the offset o of each column's
// block as it is summed.
template <bool PART, bool STREAM, class MakeQuotient, class Prefetch>
HMM_INLINE V dividedPosteriorBlock(const double* alpha, const double* beta, std::int32_t T, std::int32_t N,
                                   std::int32_t t0, int n, double* gamma, const Prefetch& prefetch,
                                   const MakeQuotient& makeQuotient) {
    auto product = [&](std::int32_t o) __attribute__((always_inline)) {
        return PART ? Simd::mul(Simd::loadn(alpha + o, n), Simd::loadn(beta + o, n))
                    : Simd::mul(Simd::load(alpha + o), Simd::load(beta + o));
    };
    const std::int32_t kept = N < kBlockCapacity ? N : kBlockCapacity;
    V g[kBlockCapacity];
    V sum = Simd::zero();
    auto test = makeQuotient.blockTest();
    for (std::int32_t j = 0; j < N; ++j) {
        const std::int32_t o = t0 + T * j;
        prefetch(o);
        const V p = product(o);
        if (j < kept) g[j] = p;
        test.take(p);
        sum = Simd::add(sum, p);
    }
    makeQuotient(sum, n, test).apply([&](const auto& divide) __attribute__((always_inline)) {
        auto put = [&](std::int32_t o, V q) __attribute__((always_inline)) {
            if (PART) Simd::storen(gamma + o, q, n);
            else if (STREAM) Simd::stream(gamma + o, q);
            else Simd::store(gamma + o, q);
        };
        for (std::int32_t j = 0; j < kept; ++j) put(t0 + T * j, divide(g[j]));
        for (std::int32_t j = kept; j < N; ++j) put(t0 + T * j, divide(product(t0 + T * j)));
    });
    return sum;
}

// The same with the sums assigned to s; returns false when a sum is <= 0 (NaN
// passes); the rows are divided all the same. Lines kPosteriorStreamAhead rows
// ahead are requested when ahead is set.
template <bool PART, bool STREAM, class MakeQuotient>
HMM_INLINE bool posteriorBlockWithSums(const double* alpha, const double* beta, std::int32_t T, std::int32_t N,
                                       std::int32_t t0, int n, double* gamma, double* s, bool ahead,
                                       const MakeQuotient& makeQuotient) {
    const auto prefetch = [&](std::int32_t o) __attribute__((always_inline)) {
        if (ahead) {
            __builtin_prefetch(alpha + o + kPosteriorStreamAhead, 0, 2);
            __builtin_prefetch(beta + o + kPosteriorStreamAhead, 0, 2);
            if (!STREAM) __builtin_prefetch(gamma + o + kPosteriorStreamAhead, 1, 2);
        }
    };
    const V sum = dividedPosteriorBlock<PART, STREAM>(alpha, beta, T, N, t0, n, gamma, prefetch, makeQuotient);
    if (PART) Simd::storen(s + t0, sum, n); else Simd::store(s + t0, sum);
    bool ok = true;
    for (int r = 0; r < n; ++r) ok &= !(s[t0 + r] <= 0.0);
    return ok;
}

// Rows [tBegin, tEnd) as posteriorBlockWithSums; false when any of their sums is <= 0.
// Large matrices whose columns all start at the same offset within a vector (T a
// multiple of W) stream gamma's stores, which saves reading each line of gamma into
// the cache before it is overwritten (N = 32, T = 2*10^5: 8.0 to 10.1 ms against 11.7
// to 12.8); the first rows up to a vector boundary of gamma form a block of their own.
template <class MakeQuotient>
inline bool posteriorsWithSums(const double* alpha, const double* beta, std::int32_t T, std::int32_t N,
                               double* gamma, double* s, std::int32_t tBegin, std::int32_t tEnd,
                               const MakeQuotient& makeQuotient) {
    bool ok = true;
    std::int32_t t = tBegin;
    const auto address = reinterpret_cast<std::uintptr_t>(gamma + tBegin);
    const bool stream = static_cast<std::int64_t>(T) * N >= kStreamedPosteriorElements && T % W == 0 &&
                        address % sizeof(double) == 0;
    if (stream) {
        const auto head = static_cast<std::int32_t>((W - (address / sizeof(double)) % W) % W);
        if (head > 0 && head <= tEnd - t) {
            ok &= posteriorBlockWithSums<true, false>(alpha, beta, T, N, t, static_cast<int>(head), gamma, s, false,
                                                      makeQuotient);
            t += head;
        }
        for (; tEnd - t >= W; t += W) {
            ok &= posteriorBlockWithSums<false, true>(alpha, beta, T, N, t, W, gamma, s,
                                                      tEnd - t > kPosteriorStreamAhead, makeQuotient);
        }
        Simd::streamFence();
    } else {
        for (; tEnd - t >= W; t += W) {
            ok &= posteriorBlockWithSums<false, false>(alpha, beta, T, N, t, W, gamma, s,
                                                       tEnd - t > kPosteriorStreamAhead, makeQuotient);
        }
    }
    if (t < tEnd) {
        ok &= posteriorBlockWithSums<true, false>(alpha, beta, T, N, t, static_cast<int>(tEnd - t), gamma, s, false,
                                                  makeQuotient);
    }
    return ok;
}

// True division by the sums in the lanes.
struct MakeTrueRowQuotient {
    struct BlockTest {
        HMM_INLINE void take(V) {}
    };
    HMM_INLINE BlockTest blockTest() const { return BlockTest(); }
    struct Quotient {
        V b;
        template <class F>
        HMM_INLINE void apply(const F& f) const {
            const V d = b;
            f([d](V x) __attribute__((always_inline)) { return Simd::div(x, d); });
        }
    };
    HMM_INLINE Quotient operator()(V sum, int, const BlockTest&) const { return Quotient{sum}; }
};

struct TrueDivisionPosteriorsWithSums {
    bool operator()(const double* alpha, const double* beta, std::int32_t T, std::int32_t N, double* gamma,
                    double* s, std::int32_t tBegin, std::int32_t tEnd) const {
        return posteriorsWithSums(alpha, beta, T, N, gamma, s, tBegin, tEnd, MakeTrueRowQuotient{});
    }
};

// The posterior stage with its check: the rows are divided by their sums in one
// pass, each sum tested as it is taken; only when one fails (some s(t) <= 0) is
// every row given the plain products again, with every s, the same bits as having
// judged all sums before dividing any. The gateway ends with an error on a failure,
// so its second pass costs nothing that matters, while a check before the division
// would need the products (or alpha and beta) read twice. withSums(alpha, beta, T,
// N, gamma, s, tBegin, tEnd) is posteriorsWithSums with the variant's division.
template <class WithSums>
inline bool checkedPosteriors(std::int32_t T, std::int32_t N, const double* alpha, const double* beta,
                              double* gamma, double* s, const WithSums& withSums) {
    if (withSums(alpha, beta, T, N, gamma, s, 0, T)) return true;
    std::int32_t t = 0;
    for (; T - t >= W; t += W) productsAndSums<false>(alpha, beta, T, N, t, W, gamma, s, T - t > kPosteriorAhead);
    if (t < T) productsAndSums<true>(alpha, beta, T, N, t, static_cast<int>(T - t), gamma, s);
    return false;
}

// Transition counts of one trajectory covering all T rows.
template <class UpdateRows>
inline void transitionCounts(const double* alpha, const double* beta, const double* qst, const double* Q,
                             std::int32_t T, std::int32_t N, double* counts, const UpdateRows& updateRows) {
    if (T < 2) return;
#define HMM_TC(n) updateRows.template smallPass<n>(alpha, beta, qst, Q, T, 1, T, counts)
    switch (N) {
        case 1: HMM_TC(1); break;
        case 2: HMM_TC(2); break;
        case 3: HMM_TC(3); break;
        case 4: HMM_TC(4); break;
        case 5: HMM_TC(5); break;
        case 6: HMM_TC(6); break;
        case 7: HMM_TC(7); break;
        case 8: HMM_TC(8); break;
        default: countPass(alpha, beta, qst, Q, T, N, 1, T, counts, updateRows); break;
    }
#undef HMM_TC
}
