// Correctly rounded quotients x / b from one reciprocal per divisor, for the
// division-bound passes (count update, posterior normalisation).
//
// Compiled by the exact-division targets only (targets/*_fma), on their `struct
// Simd` (simd/*_fma.h) with the extra operations fmadd(a, b, c) = a*b + c and
// fnmadd(a, b, c) = c - a*b, each rounded once, zeroQuotient(x, b) (x with the
// sign of b added: x / b for x = +-0), zeroFix() and fixup() below. The 512-bit
// count pass of targets/avx2vl_fma compiles it a second time, on the 512-bit
// vocabulary, in a namespace of its own (HMM_TARGET redefined): that source clears
// this header's guard for it.
//
// The sequence, for a divisor b: once per divisor, a split reciprocal
//   y = RN(1/b) (one true division),  e = RN(1 - b*y),  ylo = RN(e*y);
// then for each x
//   q = RN(x*y + RN(x*ylo)),  r = RN(x - q*b),  result RN(q + r*y).
// Why the result is RN(x / b), the quotient true division returns (u = 2^-53):
//  * Markstein's theorem: if y is within half an ulp of 1/b and q within one ulp of
//    x/b, then x - q*b is a double and RN(q + (x - q*b)*y) = RN(x/b).
//  * With x = 1 and q = y, the theorem makes 1 - b*y a double: e is exact and
//    |e| <= u. Since 1/b = y / (1 - e) = y (1 + e + e^2 + ...), y + ylo is within
//    (e^2 + u|e|)(1 + u) <= 2^-105 of 1/b, relatively.
//  * x*y + RN(x*ylo) = x (y + ylo) + x*ylo*d = (x/b)(1 + f) with |f| <= 2^-104
//    (|d| <= u and |x*ylo| <= 2^-52 |x/b|), give or take 2^-1075 if x*ylo is
//    subnormal, which is below 2^-75 |x/b| as |x/b| >= 2^-1000 (range below).
//  * So the exact sum lies within 2^-75 |x/b| of x/b, far closer than half the gap
//    from either double around x/b to its next neighbour (at least 2^-54 |x/b|),
//    and q, its single rounding, is one of those two doubles: within one ulp of
//    x/b. By the theorem, r is exact and the result is RN(x/b).
// Conditions of the proof: round to nearest, and no overflow or underflow in any
// step but x*ylo (covered above), which holds when 2^-500 <= |x| <= 2^500 and
// 2^-500 <= |b| <= 2^500: y and the quotients lie within 2^+-1001; e is 0 or at
// least 2^-106 in magnitude (b*y is a multiple of 2^-106 here), so ylo is 0 or at
// least 2^-607; a nonzero residual r is at least 2^-606; all normal. Outside that
// range true division is used: for the divisor (zero, subnormal, tiny, huge,
// infinite, NaN) for the whole row, for x lane by lane; x = +-0 takes
// zeroQuotient(x, b), the exact and correctly signed zero.
// The exactness check compares the sequence with true division on 10^9 random and
// adversarial pairs (tests/reference/exact_division_check.cpp).
#ifndef HMM_CORE_GENERIC_EXACT_QUOTIENT_H
#define HMM_CORE_GENERIC_EXACT_QUOTIENT_H

#ifndef HMM_FMA_REGION
#error "exact_quotient.h is included by the exact-division targets only"
#endif

#include "generic/row_blocks.h"

HMM_TARGET_BEGIN

constexpr double kExactLow = 0x1p-500;
constexpr double kExactHigh = 0x1p500;

inline bool divisorInRange(double b) {
    const double a = b < 0.0 ? -b : b;
    return a >= kExactLow && a <= kExactHigh;  // false for NaN
}

// The low part of the split reciprocal, given y = RN(1/b).
HMM_INLINE V reciprocalLow(V b, V y) { return Simd::mul(Simd::fnmadd(b, y, Simd::set1(1.0)), y); }

// RN(x / b) for lanes of x known to be nonzero and within the range, given y and
// ylo of b. Four steps on the multiply pipes, and no compare or blend.
HMM_INLINE V nonzeroQuotient(V x, V b, V y, V ylo) {
    const V q = Simd::fmadd(x, y, Simd::mul(x, ylo));
    return Simd::fmadd(Simd::fnmadd(q, b, x), y, q);
}

// The correctly rounded x / b for every lane; every lane of b must be within the
// range above.
HMM_INLINE V exactQuotient(V x, V b, V y, V ylo) {
    // zeros, and lanes of x outside the range
    return Simd::fixup(x, b, Simd::zeroQuotient(x, b), nonzeroQuotient(x, b, y, ylo));
}

// The same for lanes of x known to be 0 or within the range: only zeros need their
// own lane.
HMM_INLINE V rangeKnownQuotient(V x, V b, V y, V ylo) {
    return Simd::zeroFix(x, Simd::zeroQuotient(x, b), nonzeroQuotient(x, b, y, ylo));
}

// Rows whose factors are known to keep every x in range: a product
// ((a*q)*h)*b of factors each 0 or within 2^-125 .. 2^125 in magnitude is +-0 or
// within 2^-500 .. 2^500 (rounding is monotonic and the bounds are doubles), so only
// zeros need their own lane.
constexpr double kFactorLow = 0x1p-125;
constexpr double kFactorHigh = 0x1p125;

inline bool factorInRange(double f) {
    const double a = f < 0.0 ? -f : f;
    return a == 0.0 || (a >= kFactorLow && a <= kFactorHigh);  // false for NaN
}

inline bool factorsInRange(const double* p, std::int32_t stride, std::int32_t n) {
    bool ok = true;
    for (std::int32_t k = 0; k < n; ++k) ok &= factorInRange(p[stride * k]);
    return ok;
}

// One divisor for a whole row.
struct ExactQuotient {
    V b, y, ylo;
    bool exact;
    explicit ExactQuotient(double total)
        : b(Simd::set1(total)),
          y(Simd::set1(1.0 / total)),
          ylo(reciprocalLow(b, y)),
          exact(divisorInRange(total)) {}
    HMM_INLINE V operator()(V x) const { return exact ? exactQuotient(x, b, y, ylo) : Simd::div(x, b); }
};

HMM_TARGET_END

#endif
