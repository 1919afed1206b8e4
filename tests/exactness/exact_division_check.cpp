// The exact division of every exact-division namespace against true division, bit
// for bit, on random and adversarial pairs (10^9 per namespace by default), and its
// shorter forms for operands known nonzero and in range, or zero or in range, on
// those of the pairs that are.
//   exact_division_check [pairs]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "dispatch/dispatch.h"
#include "simd/exact_division.h"

namespace {

struct SplitMix {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

double fromBits(std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}
std::uint64_t toBits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// sign, biased exponent, 52-bit mantissa
double compose(std::uint64_t sign, int exponent, std::uint64_t mantissa) {
    return fromBits((sign << 63) | (static_cast<std::uint64_t>(exponent) << 52) | (mantissa & ((1ull << 52) - 1)));
}

double special(SplitMix& g) {
    const double values[] = {0.0, -0.0, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min(),
                             fromBits(g.next() & ((1ull << 52) - 1)), std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min(), 0x1p-500, -0x1p500, 0x1p-501, 0x1.fffffffffffffp500};
    return values[g.below(static_cast<int>(sizeof values / sizeof values[0]))];
}

// Mantissas that make quotients hard to round: all ones, near 1, random.
std::uint64_t mantissa(SplitMix& g) {
    switch (g.below(6)) {
        case 0: return (1ull << 52) - 1 - static_cast<std::uint64_t>(g.below(4));
        case 1: return static_cast<std::uint64_t>(g.below(4));
        case 2: return (1ull << 51) + static_cast<std::uint64_t>(g.below(3)) - 1;
        default: return g.next();
    }
}

double divisor(SplitMix& g) {
    if (g.below(64) == 0) return special(g);
    // Mostly inside the proven range 2^-500 .. 2^500, sometimes just outside.
    const int e = 1023 + (g.below(8) == 0 ? g.below(1040) - 520 : g.below(200) - 100);
    return compose(g.next() & 1, e, mantissa(g));
}

// The inverse of an odd B modulo 2^64 (Newton's iteration doubles the correct bits).
std::uint64_t inverseOdd(std::uint64_t B) {
    std::uint64_t v = B;  // correct to 3 bits
    for (int k = 0; k < 5; ++k) v *= 2 - B * v;
    return v;
}

// An x for which x / b lies within about c * 2^-105 (relative) of a midpoint between
// two doubles, for a small odd c: the hardest quotients to round, far closer than
// those of "halfway times b" below. With b = B 2^-52 (B its odd 53-bit integer
// significand) and a midpoint m = M 2^-53 (M odd, 2^53 <= M < 2^54), M = c / B
// modulo 2^53 makes M B = J 2^53 + c, so x = J 2^-52 (a double when J < 2^53 or J
// is even) gives x / b = m - c 2^-105 / b. Returns false when b's significand is even
// or J does not fit.
bool nearMidpoint(SplitMix& g, double b, double& x) {
    const std::uint64_t bits = toBits(b);
    const int eb = static_cast<int>((bits >> 52) & 0x7FF);
    if (eb == 0 || eb == 0x7FF) return false;
    const std::uint64_t B = (bits & ((1ull << 52) - 1)) | (1ull << 52);
    if ((B & 1) == 0) return false;
    const std::int64_t c = 2 * static_cast<std::int64_t>(g.below(64)) - 63;  // odd, -63 .. 63
    const std::uint64_t mask53 = (1ull << 53) - 1;
    const std::uint64_t M = ((static_cast<std::uint64_t>(c) * inverseOdd(B)) & mask53) | (1ull << 53);
    // M B = J 2^53 + c: J is M B / 2^53 rounded to the nearest integer (|c| < 2^52).
    const unsigned __int128 product = static_cast<unsigned __int128>(M) * B;
    std::uint64_t J = static_cast<std::uint64_t>((product + (static_cast<unsigned __int128>(1) << 52)) >> 53);
    int shift = 0;  // x = J 2^-52, as a significand of 53 bits
    if (J >= (1ull << 53)) {
        if (J & 1) return false;
        J >>= 1;
        shift = 1;
    }
    // Scale the quotient by 2^s, s within +-20, keeping x's exponent in range.
    const int s = g.below(41) - 20;
    const int ex = eb + shift + s;
    if (ex <= 0 || ex >= 0x7FF) return false;
    x = compose(g.next() & 1, ex, J);
    return true;
}

double numerator(SplitMix& g, double b) {
    switch (g.below(9)) {
        case 8: {
            double x;
            if (nearMidpoint(g, b, x)) return x;
            return special(g);
        }
        case 0: return special(g);
        case 1: {  // a double times b: the quotient is close to a double
            const double q = compose(g.next() & 1, 1023 + g.below(40) - 20, mantissa(g));
            return q * b;
        }
        case 2: {  // b itself moved by a few ulps: quotients around 1, at a binade edge
            const std::int64_t k = g.below(9) - 4;
            return fromBits(toBits(b) + static_cast<std::uint64_t>(k));
        }
        case 3: {  // halfway between two doubles, times b
            const double q = compose(0, 1023 + g.below(10), mantissa(g));
            const double next = std::nextafter(q, 2 * q);
            return (q + (next - q) / 2) * b;
        }
        case 4: {  // anywhere in the proven range and a little beyond
            return compose(g.next() & 1, 1023 + g.below(1040) - 520, mantissa(g));
        }
        default:  // ordinary probabilities against a row total
            return compose(g.next() & 1, 1023 - g.below(60), g.next());
    }
}

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || toBits(a) == toBits(b); }

// The range of the shorter form: nonzero, 2^-500 <= |v| <= 2^500.
bool inRange(double v) { return std::fabs(v) >= 0x1p-500 && std::fabs(v) <= 0x1p500; }

// Every division sequence of every exact-division namespace: the full one (zeros,
// lanes out of range and divisors out of range each by their own path), the one for
// lanes known nonzero and in range, and the one for lanes known zero or in range.
typedef void Quotients(const double* x, std::int32_t n, double divisor, double* q);
struct Division {
    const char* name;
    hmm::Variant runsWith;  // a CPU that runs this variant runs the division
    Quotients* quotients;
    Quotients* nonzeroQuotients;
    Quotients* rangeKnownQuotients;  // null where the namespace has no such sequence
};

const Division kDivisions[] = {
    {"avx2_fma", hmm::Variant::Avx2, hmm::avx2_fma::quotients, hmm::avx2_fma::nonzeroQuotients,
     hmm::avx2_fma::rangeKnownQuotients},
    {"avx2vl_fma", hmm::Variant::Avx512HalfWidth, hmm::avx2vl_fma::quotients, hmm::avx2vl_fma::nonzeroQuotients,
     hmm::avx2vl_fma::rangeKnownQuotients},
    {"avx2vl_fma 512-bit count pass", hmm::Variant::Avx512HalfWidth, hmm::avx2vl_fma::wideQuotients,
     hmm::avx2vl_fma::wideNonzeroQuotients, nullptr},
    {"avx512_fma", hmm::Variant::Avx512, hmm::avx512_fma::quotients, hmm::avx512_fma::nonzeroQuotients,
     hmm::avx512_fma::rangeKnownQuotients},
};

// What the pairs of one division covered: lanes of each kind that the sequences
// treat apart, so that a run that never met one of them fails.
struct Coverage {
    std::uint64_t zero = 0, subnormal = 0, outOfRange = 0, divisorOutOfRange = 0;
    void take(double x) {
        if (x == 0.0) ++zero;
        else if (std::fpclassify(x) == FP_SUBNORMAL) ++subnormal;
        if (x != 0.0 && !inRange(x)) ++outOfRange;
    }
    bool complete() const { return zero && subnormal && outOfRange && divisorOutOfRange; }
};

int compare(const char* name, const char* form, const double* x, const double* q, int n, double b,
            std::uint64_t& mismatches) {
    for (int k = 0; k < n; ++k) {
        if (!same(q[k], x[k] / b) && ++mismatches <= 10) {
            std::printf("%s%s: %a / %a = %a, got %a\n", name, form, x[k], b, x[k] / b, q[k]);
        }
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t pairs = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000000ull;
    const int chunk = 1021;  // not a multiple of any vector width: partial vectors too
    std::vector<double> x(chunk), q(chunk), xr(chunk);
    int failures = 0;
    int checked = 0;
    const hmm::CpuFeatures cpu = hmm::cpuFeatures();
    // True division (the plain loops, SSE2) has nothing to compare.
    for (std::size_t d = 0; d < sizeof kDivisions / sizeof kDivisions[0]; ++d) {
        const Division& division = kDivisions[d];
        if (!hmm::runs(division.runsWith, cpu)) {
            std::printf("%s: not available on this machine\n", division.name);
            continue;
        }
        ++checked;
        SplitMix g{0x1234567ull + d};
        std::uint64_t done = 0, mismatches = 0, doneNonzero = 0, doneRangeKnown = 0;
        Coverage coverage;
        while (done < pairs) {
            const double b = divisor(g);
            const int n = static_cast<int>(std::min<std::uint64_t>(chunk, pairs - done));
            for (int k = 0; k < n; ++k) {
                x[k] = numerator(g, b);
                coverage.take(x[k]);
            }
            if (!inRange(b)) ++coverage.divisorOutOfRange;
            division.quotients(x.data(), n, b, q.data());
            done += static_cast<std::uint64_t>(compare(division.name, "", x.data(), q.data(), n, b, mismatches));
            // The same pairs within the shorter forms' range, by those forms.
            if (!inRange(b)) continue;
            int m = 0;
            for (int k = 0; k < n; ++k) {
                if (inRange(x[k])) xr[m++] = x[k];
            }
            division.nonzeroQuotients(xr.data(), m, b, q.data());
            doneNonzero += static_cast<std::uint64_t>(
                compare(division.name, " (nonzero form)", xr.data(), q.data(), m, b, mismatches));
            if (!division.rangeKnownQuotients) continue;
            m = 0;
            for (int k = 0; k < n; ++k) {
                if (x[k] == 0.0 || inRange(x[k])) xr[m++] = x[k];
            }
            division.rangeKnownQuotients(xr.data(), m, b, q.data());
            doneRangeKnown += static_cast<std::uint64_t>(
                compare(division.name, " (range-known form)", xr.data(), q.data(), m, b, mismatches));
        }
        std::printf("%s: %llu pairs (%llu zero, %llu subnormal, %llu out-of-range numerators; %llu divisors out of "
                    "range), %llu also by the nonzero form, %llu by the range-known form; %llu differ from true "
                    "division\n",
                    division.name, static_cast<unsigned long long>(done),
                    static_cast<unsigned long long>(coverage.zero), static_cast<unsigned long long>(coverage.subnormal),
                    static_cast<unsigned long long>(coverage.outOfRange),
                    static_cast<unsigned long long>(coverage.divisorOutOfRange),
                    static_cast<unsigned long long>(doneNonzero), static_cast<unsigned long long>(doneRangeKnown),
                    static_cast<unsigned long long>(mismatches));
        if (mismatches || !coverage.complete()) ++failures;
        if (!coverage.complete()) std::printf("%s: some kind of lane never came up\n", division.name);
    }
    return failures == 0 && checked > 0 ? 0 : 1;
}
