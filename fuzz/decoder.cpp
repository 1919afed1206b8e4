// Turns fuzzer bytes into a call: counts, classes, storage, shapes and values.
// Every decision takes one byte and byte 0 always means "as the plan says", so a
// short or empty input is a valid call and mutations move away from it one
// decision at a time.
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "harness.h"

namespace fuzzing {

namespace {

constexpr double kMax32 = 2147483647.0;

// Walks the fuzzer bytes through a borrowed pointer, so the buffer must outlive the reader. Past
// the end it keeps returning zeros instead of failing, which lets the decoding code run without
// testing how much input remains.
class Reader {
public:
    Reader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    std::uint8_t next() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    // Takes eight bytes in memory order as the bit pattern of a double, so every value is
    // reachable, NaNs included. encode copies its values out in the same order; bytes lacking at
    // the end count as zero.
    double raw() {
        std::uint8_t b[8];
        for (auto& x : b) x = next();
        double v;
        std::memcpy(&v, b, sizeof v);
        return v;
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
};

// The shifts are done in mwSize because 1 << 31 would not fit an int. The tables below shift by up
// to 63, so they rely on a 64-bit mwSize.
const mwSize kTwo31 = mwSize{1} << 31;
const mwSize kTwo32 = mwSize{1} << 32;

mwSize dimOf(Dim d, const Plan& p) {
    switch (d) {
        case Dim::T: return static_cast<mwSize>(p.T);
        case Dim::N: return static_cast<mwSize>(p.N);
        case Dim::K: return static_cast<mwSize>(p.K);
        case Dim::One: return 1;
    }
    return 1;
}

// One dimension chosen outright: small ones, the plan's, and those around the
// 32-bit limits (including those whose low 32 bits look like a valid size).
mwSize chosenDim(std::uint8_t b, mwSize own, const Plan& p) {
    // With own = 2, kTwo32 + own is 4294967298, whose low 32 bits are 2 again: a gateway that
    // narrows the size sees a plausible matrix. The sums are unsigned, so wrapping is well
    // defined.
    const mwSize table[] = {
        own, 0, 1, 2, 3, 7,
        static_cast<mwSize>(p.T), static_cast<mwSize>(p.N), static_cast<mwSize>(p.K),
        own + 1, own - 1,  // own - 1 wraps for 0: the largest size_t
        kTwo31 - 1, kTwo31, kTwo31 + 1, kTwo32 - 1, kTwo32, kTwo32 + 1,
        kTwo32 + own, kTwo31 + own, kTwo32 + static_cast<mwSize>(p.N), kTwo32 + static_cast<mwSize>(p.T),
        46340, 46341, mwSize{1} << 30, (mwSize{1} << 30) + 1, 65536, 32768,
        mwSize{1} << 62, mwSize{1} << 63, ~mwSize{0}, (mwSize{1} << 33) + own, 1000,
    };
    // The modulo makes any byte valid, but changing the table's length or order changes the shape
    // that stored inputs and seed bytes select.
    return table[b % (sizeof table / sizeof table[0])];
}

// Pairs whose element count lies just above or below 2^31 - 1 given the other
// dimension, and pairs that are each below but multiply past it.
void bigPair(std::uint8_t b, mwSize r, mwSize c, mwSize& m, mwSize& n) {
    // Only the divisors replace 0 by 1; the pairs keep the real r and c. For c = 3 the quotient is
    // 715827882, giving 2147483646 elements, and one row more gives 2147483649, past the limit.
    const mwSize cr = c == 0 ? 1 : c;
    const mwSize rr = r == 0 ? 1 : r;
    const mwSize pairs[][2] = {
        {kTwo31 - 1, c}, {r, kTwo31 - 1}, {kTwo31, c}, {r, kTwo31},
        {kTwo32 + r, c}, {r, kTwo32 + c}, {kTwo32 + r, kTwo32 + c},
        {(kTwo31 - 1) / cr + 1, c}, {(kTwo31 - 1) / cr, c},
        {r, (kTwo31 - 1) / rr + 1}, {r, (kTwo31 - 1) / rr},
        {46341, 46341}, {46340, 46340}, {kTwo31 - 1, 0}, {0, kTwo31 - 1},
        {kTwo31, 0}, {0, kTwo32}, {~mwSize{0}, 1}, {1, ~mwSize{0}},
        {mwSize{1} << 63, mwSize{1} << 63}, {kTwo31 - 1, 1}, {1, kTwo31 - 1},
        {kTwo31 - 1, kTwo31 - 1}, {mwSize{1} << 16, mwSize{1} << 15},
    };
    const auto& p = pairs[b % (sizeof pairs / sizeof pairs[0])];
    m = p[0];
    n = p[1];
}

// Reads one byte, plus two for code 9 and one for code 14. encode runs this same function to learn
// the shape of a seed input, so both sides stay in step. Codes 0 to 7 keep the planned shape.
void decodeShape(Reader& in, const Role& role, const Plan& p, mwSize& m, mwSize& n) {
    const mwSize r = dimOf(role.rows, p);
    const mwSize c = dimOf(role.cols, p);
    const std::uint8_t s = in.next() % 16;
    m = r;
    n = c;
    switch (s) {
        case 8: m = c; n = r; break;
        case 9: m = chosenDim(in.next(), r, p); n = chosenDim(in.next(), c, p); break;
        case 10: m = r + 1; break;
        case 11: n = c + 1; break;
        // For a planned size of 0 this wraps to the largest mwSize, which turns an empty matrix
        // into a huge one; the same holds for the columns below.
        case 12: m = r - 1; break;
        case 13: n = c - 1; break;
        case 14: bigPair(in.next(), r, c, m, n); break;
        case 15: m = 0; n = 0; break;
        default: break;
    }
}

// Plan sizes: small ones first (byte 0 gives T = 5, N = 2), then the widths and
// lengths where vector code changes course (lanes of 2, 4 and 8 doubles, the local
// row buffers of 256 states) and rows enough for several vectors of rows.
const int kPlanT[32] = {5, 0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                        16, 17, 18, 19, 20, 23, 24, 31, 32, 33, 63, 64, 65, 127, 128, 1000};
const int kPlanN[32] = {2, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17,
                        20, 23, 24, 25, 31, 32, 33, 63, 64, 65, 100, 127, 128, 255, 256, 257};

// Seed sizes have to appear in the table. An absent value maps to entry 0, which decodes as T = 5
// or N = 2, whereas encode lays out the inputs from the seed's own numbers.
int planIndex(const int* table, int value) {
    for (int i = 0; i < 32; ++i) {
        if (table[i] == value) return i;
    }
    return 0;
}

// All entries are positive, so their logarithms in dataValue are finite. Those above 1 give
// positive logs, which no probability would have.
const double kTypical[16] = {0.5, 0.1, 0.9, 0.25, 1.0, 0.3, 0.7, 2.0,
                             0.05, 0.6, 0.4, 0.8, 0.2, 1.5, 0.01, 3.0};

double special(std::uint8_t i) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    static constexpr double table[] = {
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
        inf, -inf, 0.0, -0.0,
        std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(), 1e300, 1e-300, -1e300, -1.0, -0.5, 3.9, 1e-320,
        2147483647.0, 2147483648.0, -2147483649.0, 4294967296.0, 9007199254740993.0, 1e-17,
    };
    return table[i % (sizeof table / sizeof table[0])];
}

// Planned ends split T rows by integer division: T = 5 and K = 2 give 2 and 5, and the last is T
// itself. With K above T some repeat or are 0, as in T = 2, K = 5: 0, 0, 1, 1, 2. Elements past K
// get T, and the K > 0 test guards the division.
double endValue(std::uint8_t b, int k, const Plan& p, Reader& in) {
    const double planned = k < p.K && p.K > 0 ? static_cast<double>((k + 1) * p.T / p.K)
                                              : static_cast<double>(p.T);
    const double previous = k > 0 && p.K > 0 ? static_cast<double>(k * p.T / p.K) : 0.0;
    const double T = p.T;
    // Tested before the modulo, because 255 is an escape: the next eight bytes are the value
    // itself.
    if (b == 255) return in.raw();
    switch (b % 24) {
        case 0: return planned;
        // Fractions probe truncation: a planned end of 2 becomes 2.5 or 2.9, both truncating to 2,
        // while minus 0.5 gives 1.5 and truncates to 1.
        case 1: return planned + 0.5;
        case 2: return planned + 0.9;
        case 3: return planned - 0.5;
        case 4: return T;
        case 5: return T + 1;
        // Truncates to T yet compares greater than T, so a range test on the double and one on the
        // truncated integer disagree here.
        case 6: return T + 0.5;
        case 7: return 0.0;
        case 8: return -1.0;
        case 9: return std::numeric_limits<double>::quiet_NaN();
        case 10: return std::numeric_limits<double>::infinity();
        case 11: return -std::numeric_limits<double>::infinity();
        case 12: return 2147483648.0;
        case 13: return -2147483649.0;
        case 14: return 2147483647.5;
        case 15: return previous;
        // Lies above the largest int32 but still truncates to it, unlike 2147483648, which is
        // outside the convertible range.
        case 16: return 1.0;
        case 17: return T - 0.5;
        case 18: return planned - 1;
        case 19: return -0.5;
        case 20: return 0.5;
        case 21: return -0.0;
        case 22: return 2147483647.0;
        default: return planned + 1;
    }
}

// Bytes 0 to 159 give everyday values, 160 to 254 special ones, and 255 a raw double from the next
// eight bytes. The everyday range repeats every 16 bytes, and byte 0 yields 0.5 or its logarithm.
double dataValue(std::uint8_t b, Domain d, Reader& in) {
    if (b == 255) return in.raw();
    if (b < 160) {
        // Static, so the logarithms are computed once and not for each element.
        static const double logs[16] = {std::log(kTypical[0]), std::log(kTypical[1]), std::log(kTypical[2]),
                                        std::log(kTypical[3]), std::log(kTypical[4]), std::log(kTypical[5]),
                                        std::log(kTypical[6]), std::log(kTypical[7]), std::log(kTypical[8]),
                                        std::log(kTypical[9]), std::log(kTypical[10]), std::log(kTypical[11]),
                                        std::log(kTypical[12]), std::log(kTypical[13]), std::log(kTypical[14]),
                                        std::log(kTypical[15])};
        return d == Domain::Log ? logs[b % 16] : kTypical[b % 16];
    }
    return special(static_cast<std::uint8_t>(b - 160));
}

// Converts without the undefined behaviour of an out-of-range conversion.
template <typename I>
I clampTo(double v) {
    // NaN fails both range comparisons below and would reach the cast, so it is turned into 0
    // first. Other values truncate toward zero: 3.9 becomes 3, and -1 becomes 0 for an unsigned
    // type.
    if (!(v == v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    if (v >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
    return static_cast<I>(v);
}

// Writes element i in the representation of classid; data must point to a buffer of that class
// with room for it. The classes handled are the ones kindOf can produce.
void store(void* data, mxClassID classid, std::size_t i, double v) {
    switch (classid) {
        case mxDOUBLE_CLASS: static_cast<double*>(data)[i] = v; break;
        case mxSINGLE_CLASS: {
            float f;
            // A double beyond the float range may not be cast, so such values become infinities
            // first. The cut at 3.4e38 is slightly below the largest float, so the few values
            // between also become infinite.
            if (!(v == v)) f = std::numeric_limits<float>::quiet_NaN();
            else if (v > 3.4e38) f = std::numeric_limits<float>::infinity();
            else if (v < -3.4e38) f = -std::numeric_limits<float>::infinity();
            else f = static_cast<float>(v);
            static_cast<float*>(data)[i] = f;
            break;
        }
        case mxINT32_CLASS: static_cast<std::int32_t*>(data)[i] = clampTo<std::int32_t>(v); break;
        // NaN compares unequal to 0 and is therefore stored as true.
        case mxLOGICAL_CLASS: static_cast<std::uint8_t*>(data)[i] = v != 0 ? 1 : 0; break;
        case mxCHAR_CLASS: static_cast<std::uint16_t*>(data)[i] = clampTo<std::uint16_t>(v); break;
        default: break;
    }
}

struct Kind {
    mxClassID classid;
    mxhost::Storage storage;
    const char* label;
};

// Nine of the sixteen codes mean a plain full double, so most inputs get past the class checks.
// Sparse and complex storage occur only with doubles. The backed flag set here is provisional:
// decode recomputes it from the element count.
Kind kindOf(std::uint8_t b) {
    switch (b % 16) {
        case 9: return {mxSINGLE_CLASS, {}, "single"};
        case 10: return {mxINT32_CLASS, {}, "int32"};
        case 11: return {mxLOGICAL_CLASS, {}, "logical"};
        case 12: return {mxCHAR_CLASS, {}, "char"};
        case 13: return {mxDOUBLE_CLASS, {false, true, true}, "sparse"};
        case 14: return {mxDOUBLE_CLASS, {true, false, true}, "complex"};
        case 15: return {mxDOUBLE_CLASS, {true, true, true}, "sparse complex"};
        default: return {mxDOUBLE_CLASS, {}, "double"};
    }
}

// Role of arguments beyond those the contract lists. It has static storage because each
// DecodedInput keeps a pointer to its role.
const Role kExtraRole = {"extra", Dim::One, Dim::One, Domain::Linear};

// Multiplies as doubles because the integer product can wrap: 2^32 by 2^32 would come out as 0 in
// 64 bits and pass for an empty matrix.
double elementCount(mwSize m, mwSize n) { return static_cast<double>(m) * static_cast<double>(n); }

// Builds a bit mask in which one value may set several kinds: minus infinity is also negative.
// Minus zero needs signbit, since it equals 0 and is not below it.
std::uint32_t kindsOf(double v, Domain d, const Plan& p) {
    std::uint32_t k = 0;
    if (v != v) k |= kNaN;
    if (v == std::numeric_limits<double>::infinity()) k |= kPlusInf;
    if (v == -std::numeric_limits<double>::infinity()) k |= kMinusInf;
    if (v == 0 && std::signbit(v)) k |= kMinusZero;
    if (v != 0 && std::fabs(v) < std::numeric_limits<double>::min()) k |= kSubnormal;
    if (std::fabs(v) > 1e300 && std::isfinite(v)) k |= kHuge;
    if (v < 0) k |= kNegative;
    if (d == Domain::Ends) {
        if (std::isfinite(v) && v != std::trunc(v)) k |= kFractionalEnd;
        // Written as a negation so that NaN counts as outside. The upper bound follows truncation:
        // for T = 5, an end of 5.9 is inside and 6 is not.
        if (!(v >= 1 && v < p.T + 1.0)) k |= kEndOutsideRows;
    }
    return k;
}

}  // namespace

// Expects a single kind; a mask from kindsOf has to be split into its bits first.
const char* valueKindName(std::uint32_t kind) {
    switch (kind) {
        case kNaN: return "NaN";
        case kPlusInf: return "+Inf";
        case kMinusInf: return "-Inf";
        case kMinusZero: return "-0";
        case kSubnormal: return "subnormal";
        case kHuge: return "huge (beyond 1e300)";
        case kNegative: return "negative";
        case kFractionalEnd: return "fractional end";
        case kEndOutsideRows: return "end outside 1..T";
        default: return "?";
    }
}

// The pointers are borrowed from the inputs, which keep ownership, so the result is usable only
// while this call's arrays live.
std::vector<const mxArray*> DecodedCall::raw() const {
    std::vector<const mxArray*> v;
    for (const auto& in : inputs) v.push_back(in.array.get());
    return v;
}

// Uses the text stored at decoding time and does not read the arrays again. Role names come
// through pointers, so the contract must still exist.
std::string DecodedCall::describe() const {
    std::ostringstream s;
    s << "nlhs=" << nlhs << " nrhs=" << inputs.size() << " plan T=" << plan.T << " N=" << plan.N
      << " K=" << plan.K << "\n";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        s << "  prhs[" << i << "] " << inputs[i].role->name << ": " << inputs[i].what << "\n";
    }
    return s.str();
}

// Consumes bytes in a fixed order: output count, input count, T, N, K, then for each input its
// kind, shape and values, real part before imaginary. encode writes this same order, so a change
// in one needs the same change in the other. The result points into contract, which must outlive
// it.
DecodedCall decode(const Contract& contract, const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    DecodedCall call;
    const std::uint8_t nlhsCode = in.next();
    const std::uint8_t nrhsCode = in.next();
    // Byte 0 asks for the contract's usual count; byte 1 means no outputs, byte 2 one, and so on
    // up to 14. The input count works alike, with 0 to 7.
    call.nlhs = nlhsCode == 0 ? contract.defaultNlhs : (nlhsCode - 1) % 15;
    const int nrhs = nrhsCode == 0 ? static_cast<int>(contract.inputs.size()) : (nrhsCode - 1) % 8;
    call.plan.T = kPlanT[in.next() % 32];
    call.plan.N = kPlanN[in.next() % 32];
    // The offset makes byte 0 mean K = 2; byte 6 gives K = 0.
    call.plan.K = (in.next() + 2) % 8;

    for (int i = 0; i < nrhs; ++i) {
        const Role& role = i < static_cast<int>(contract.inputs.size()) ? contract.inputs[static_cast<std::size_t>(i)]
                                                                         : kExtraRole;
        const Kind kind = kindOf(in.next());
        DecodedInput d;
        d.role = &role;
        decodeShape(in, role, call.plan, d.m, d.n);
        const double count = elementCount(d.m, d.n);
        // Both dimensions are tested besides the product, since a matrix of 2^31 by 0 has no
        // elements but still a dimension beyond 32 bits.
        d.fits = static_cast<double>(d.m) <= kMax32 && static_cast<double>(d.n) <= kMax32 && count <= kMax32;
        mxhost::Storage storage = kind.storage;
        // A sparse array stores a single element here, so its declared size does not matter; a
        // full one gets memory only up to the limit. Beyond it only the sizes are declared, and no
        // value bytes are read.
        storage.backed = storage.sparse || count <= kBackedLimit;
        d.backed = storage.backed;
        d.classLabel = kind.label;
        d.array.reset(mxhost::create(d.m, d.n, kind.classid, storage));

        std::ostringstream what;
        what << kind.label << " " << d.m << "-by-" << d.n << (d.backed ? "" : " (declared only)");
        if (d.backed) {
            const std::size_t stored = storage.sparse ? 1 : static_cast<std::size_t>(d.m * d.n);
            void* parts[2] = {mxGetData(d.array.get()), storage.complex ? mxGetPi(d.array.get()) : nullptr};
            for (void* part : parts) {
                // A real array has no imaginary part; skipping it consumes no bytes.
                if (part == nullptr) continue;
                for (std::size_t k = 0; k < stored; ++k) {
                    const std::uint8_t b = in.next();
                    const double v = role.domain == Domain::Ends ? endValue(b, static_cast<int>(k), call.plan, in)
                                                                 : dataValue(b, role.domain, in);
                    // Kinds are recorded from the value as drawn, before any conversion: a NaN
                    // drawn for an int32 input is stored as 0 but still counted as NaN.
                    store(part, kind.classid, k, v);
                    call.valueKinds |= kindsOf(v, role.domain, call.plan);
                }
            }
            // Only short double arrays are listed, in storage order and without their imaginary
            // part, which keeps the description readable.
            if (kind.classid == mxDOUBLE_CLASS && stored <= 12) {
                what << " [";
                const double* pr = mxGetPr(d.array.get());
                for (std::size_t k = 0; k < stored; ++k) what << (k ? " " : "") << pr[k];
                what << "]";
            }
        }
        d.what = what.str();
        call.inputs.push_back(std::move(d));
    }
    return call;
}

// Inverse of decode for hand-written seeds: it emits the bytes that make decode rebuild the seed's
// call. nlhsCode and nrhsCode are the coded bytes, not counts, so a request for no outputs is 1.
std::vector<std::uint8_t> encode(const Contract& contract, const Seed& seed) {
    std::vector<std::uint8_t> out;
    out.push_back(static_cast<std::uint8_t>(seed.nlhsCode));
    out.push_back(static_cast<std::uint8_t>(seed.nrhsCode));
    out.push_back(static_cast<std::uint8_t>(planIndex(kPlanT, seed.T)));
    out.push_back(static_cast<std::uint8_t>(planIndex(kPlanN, seed.N)));
    // Undoes the decoder's offset: K = 1 becomes byte 7, and (7 + 2) % 8 is 1 again. Adding 8
    // keeps the operand from going negative for K below 2.
    out.push_back(static_cast<std::uint8_t>((seed.K - 2 + 8) % 8));
    Plan plan;
    plan.T = seed.T;
    plan.N = seed.N;
    plan.K = seed.K;
    const int nrhs = seed.nrhsCode == 0 ? static_cast<int>(contract.inputs.size()) : (seed.nrhsCode - 1) % 8;
    for (int i = 0; i < nrhs; ++i) {
        const Role& role = i < static_cast<int>(contract.inputs.size()) ? contract.inputs[static_cast<std::size_t>(i)]
                                                                         : kExtraRole;
        const SeedInput s = i < static_cast<int>(seed.inputs.size()) ? seed.inputs[static_cast<std::size_t>(i)] : SeedInput{};
        out.push_back(static_cast<std::uint8_t>(s.kind));
        std::vector<std::uint8_t> shape;
        // shapeBytes must hold exactly the extra bytes its code reads: two for 9, one for 14, none
        // otherwise. A different number would shift all later bytes in the decoder.
        shape.push_back(static_cast<std::uint8_t>(s.shape));
        shape.insert(shape.end(), s.shapeBytes.begin(), s.shapeBytes.end());
        out.insert(out.end(), shape.begin(), shape.end());
        // The element count follows from the shape exactly as the decoder sees it.
        Reader shapeReader(shape.data(), shape.size());
        mwSize m = 0, n = 0;
        decodeShape(shapeReader, role, plan, m, n);
        const Kind kind = kindOf(static_cast<std::uint8_t>(s.kind));
        const double count = elementCount(m, n);
        // decode reads no values for an array that is only declared, so writing some would
        // misalign the next input.
        if (!kind.storage.sparse && count > kBackedLimit) continue;
        const std::size_t stored = kind.storage.sparse ? 1 : static_cast<std::size_t>(m * n);
        const int parts = kind.storage.complex ? 2 : 1;
        for (int part = 0; part < parts; ++part) {
            for (std::size_t k = 0; k < stored; ++k) {
                // Explicit values win, then codes, both indexed by the element itself: with two
                // values and five codes, elements 2 to 4 use codes 2 to 4 and the first two codes
                // go unused. The imaginary part gets zero bytes.
                if (part == 0 && k < s.values.size()) {
                    out.push_back(255);
                    std::uint8_t b[8];
                    std::memcpy(b, &s.values[k], sizeof b);
                    out.insert(out.end(), b, b + 8);
                } else if (part == 0 && k < s.valueCodes.size()) {
                    // A code of 255 would make the decoder swallow the next eight bytes as a raw
                    // double, so it is replaced by 0.
                    out.push_back(s.valueCodes[k] == 255 ? 0 : s.valueCodes[k]);
                } else {
                    out.push_back(0);
                }
            }
        }
    }
    while (!out.empty() && out.back() == 0) out.pop_back();
    // The dropped trailing zeros are supplied again by Reader at the end of its input, so a seed
    // made of defaults alone encodes to an empty vector.
    return out;
}

}  // namespace fuzzing
