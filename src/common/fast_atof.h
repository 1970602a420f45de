// Locale-independent number parsing for NUL-terminated text buffers.
//
// The float parser trades exactness for speed: the integer part goes through
// uint64 -> float, up to 15 fraction digits through a power table in double
// and the exponent through a table of the powers of ten std::pow gives.
#pragma once

#include "common/AsciiCase.h"
#include "common/ParsingUtils.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace Vorlix {

namespace FastAtofDetail {

#if defined(__GNUC__) || defined(__clang__)
#define VX_ATOF_COLD __attribute__((noinline, cold))
#else
#define VX_ATOF_COLD
#endif

// Longest piece of the offending text quoted in an error message.
constexpr std::size_t kMaxQuotedNumberText = 32;

// The text from `at` up to its NUL, cut after kMaxQuotedNumberText characters
// (marked by "..."), so a malformed number near the start of a huge buffer
// does not copy the whole buffer into the message.
inline std::string QuoteNumberText(const char* at) {
    std::size_t n = 0;
    while (n < kMaxQuotedNumberText && at[n] != '\0') {
        ++n;
    }
    std::string text(at, n);
    if (at[n] != '\0') {
        text += "...";
    }
    return text;
}

[[noreturn]] VX_ATOF_COLD inline void ThrowNotANumber(const char* at) {
    throw std::invalid_argument(std::string("The string \"") + QuoteNumberText(at) +
                                "\" cannot be converted into a value.");
}

[[noreturn]] VX_ATOF_COLD inline void ThrowNumberOverflow(const char* at) {
    throw std::overflow_error(std::string("Converting the string \"") + QuoteNumberText(at) +
                              "\" into a value resulted in overflow.");
}

#undef VX_ATOF_COLD

// 10^-i for i = 1..15; entry 0 is unused (no fraction digits) and 0.
constexpr double kFractionScale[16] = {
    0.0,   0.1,   0.01,  0.001, 1e-4,  1e-5,  1e-6,  1e-7,
    1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
};

// Fraction digits that count; further ones are consumed and ignored.
constexpr unsigned int kMaxFractionDigits = 15;

// -f when `negative` (-0 for 0), without a branch: signs are random in
// real data and a mispredicted jump costs more than the whole bit flip.
inline float NegateIf(float f, bool negative) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    bits ^= static_cast<uint32_t>(negative) << 31;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Exponents the table of powers holds; std::pow(10, e) is infinite from
// e = 309 on and 0 from e = -324 on, so that the ends of the table stand for
// every exponent beyond them.
constexpr unsigned int kMaxTableExponent = 330;

// 10^e and 10^-e for e = 0..kMaxTableExponent, exactly as std::pow makes them.
struct PowersOfTen {
    double positive[kMaxTableExponent + 1];
    double negative[kMaxTableExponent + 1];

    PowersOfTen() {
        for (unsigned int e = 0; e <= kMaxTableExponent; ++e) {
            positive[e] = std::pow(10.0, static_cast<double>(e));
            negative[e] = std::pow(10.0, -static_cast<double>(e));
        }
    }
};

// std::pow(10.0, e), or of -e with `negative` (-0 for e = 0), for an exponent
// of any size.
inline double PowerOfTen(uint64_t e, bool negative) {
    static const PowersOfTen table;
    const unsigned int i =
        e < kMaxTableExponent ? static_cast<unsigned int>(e) : kMaxTableExponent;
    return negative ? table.negative[i] : table.positive[i];
}

// Digits are read eight at a time where the host stores the first byte of a
// word lowest.
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
constexpr bool kBlockDigits = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#elif defined(_MSC_VER)
constexpr bool kBlockDigits = true;
#else
constexpr bool kBlockDigits = false;
#endif

// Index of the lowest set bit of a non-zero word.
inline unsigned int LowestBit(uint64_t x) {
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned int>(__builtin_ctzll(x));
#else
    unsigned int i = 0;
    while (!(x & 1u)) {
        x >>= 1;
        ++i;
    }
    return i;
#endif
}

// The decimal digits the eight bytes at `p` (all of them readable) start
// with, at most `most` (1 to 8) of them: their number and, through `value`,
// their value.
inline unsigned int BlockDigits(const char* p, unsigned int most, uint64_t& value) {
    uint64_t bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    // Digits become 0..9; the high bit of each byte above 9 is set, exactly so
    // up to the first of them.
    const uint64_t t = bytes ^ 0x3030303030303030u;
    const uint64_t above = ((t + 0x7676767676767676u) | t) & 0x8080808080808080u;
    unsigned int n = above ? LowestBit(above) / 8 : 8;
    n = n < most ? n : most;
    if (n == 0) {
        value = 0;
        return 0;
    }
    // The digits to the top, zeros before them; then pairs, fours, all eight.
    uint64_t d = t << (8 * (8 - n));
    d = d * 10 + (d >> 8);
    d = (((d & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
         (((d >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
        32;
    value = d;
    return n;
}

} // namespace FastAtofDetail

// Decimal digits as unsigned 32-bit value; wraps on overflow, 0 without digits.
inline unsigned int strtoul10(const char* in, const char** out = nullptr) {
    unsigned int value = 0;
    while (IsDigit(*in)) {
        value = value * 10u + static_cast<unsigned int>(*in - '0');
        ++in;
    }
    if (out) {
        *out = in;
    }
    return value;
}

// Optional sign, then strtoul10; wraps on overflow.
inline int strtol10(const char* in, const char** out = nullptr) {
    const bool negative = (*in == '-');
    if (negative || *in == '+') {
        ++in;
    }
    const unsigned int value = strtoul10(in, out);
    // Negate in unsigned arithmetic so INT_MIN comes out without overflow.
    return static_cast<int>(negative ? 0u - value : value);
}

// Hexadecimal digits (no prefix) as unsigned 32-bit value; wraps on overflow.
inline unsigned int strtoul16(const char* in, const char** out = nullptr) {
    unsigned int value = 0;
    for (;; ++in) {
        const int digit = HexDigitValue(*in);
        if (digit < 0) {
            break;
        }
        value = (value << 4u) + static_cast<unsigned int>(digit);
    }
    if (out) {
        *out = in;
    }
    return value;
}

// Decimal digits as unsigned 64-bit value. Throws std::invalid_argument when
// `in` holds no digit and std::overflow_error when the value exceeds 2^64-1.
// With `maxDigits`, stops after that many digits (skipping the rest when `out`
// is given); otherwise stores the number of digits read through it.
inline uint64_t strtoul10_64(const char* in, const char** out = nullptr,
                             unsigned int* maxDigits = nullptr) {
    if (!IsDigit(*in)) {
        FastAtofDetail::ThrowNotANumber(in);
    }

    constexpr uint64_t kLimit = UINT64_MAX / 10u;
    constexpr unsigned int kLastDigit = static_cast<unsigned int>(UINT64_MAX % 10u);
    // Up to 19 digits always fit into 64 bits.
    constexpr unsigned int kSafeDigits = 19;

    // 0: no limit (a count of 0 is never reached, the first digit is there).
    const unsigned int limit = maxDigits ? *maxDigits : 0u;
    const unsigned int unchecked = (limit != 0u && limit < kSafeDigits) ? limit : kSafeDigits;

    unsigned int count = 0;
    uint64_t value = 0;
    while (count < unchecked && IsDigit(*in)) {
        value = value * 10u + static_cast<unsigned int>(*in - '0');
        ++in;
        ++count;
    }
    while (count != limit && IsDigit(*in)) {
        const unsigned int digit = static_cast<unsigned int>(*in - '0');
        if (value > kLimit || (value == kLimit && digit > kLastDigit)) {
            FastAtofDetail::ThrowNumberOverflow(in);
        }
        value = value * 10u + digit;
        ++in;
        ++count;
    }

    if (count == limit) {
        // Digit limit reached: the count stays, further digits are skipped.
        if (out) {
            while (IsDigit(*in)) {
                ++in;
            }
            *out = in;
        }
        return value;
    }

    if (out) {
        *out = in;
    }
    if (maxDigits) {
        *maxDigits = count;
    }
    return value;
}

namespace FastAtofDetail {

// "nan", "nan(chars)", "inf" or "infinity" in any case at `c`: stores the
// value and returns the position after it, or returns nullptr.
inline const char* ParseNonFinite(const char* c, float& f) {
    if (Ascii::StartsWithNoCase(c, "nan")) {
        c += 3;
        if (*c == '(') {
            const char* p = c + 1;
            while (IsLetterOrDigit(*p) || *p == '_') {
                ++p;
            }
            if (*p == ')') {
                c = p + 1;
            }
        }
        f = std::numeric_limits<float>::quiet_NaN();
        return c;
    }
    if (Ascii::StartsWithNoCase(c, "inf")) {
        c += Ascii::StartsWithNoCase(c, "infinity") ? 8 : 3;
        f = std::numeric_limits<float>::infinity();
        return c;
    }
    return nullptr;
}

} // namespace FastAtofDetail

namespace FastAtofDetail {

// The fraction digits at `c` (at least one): the first kMaxFractionDigits as
// an integer, their number through `digits`; the rest are passed over.
// `kReadAhead`: bytes before `readable` are read eight at a time.
template <bool kReadAhead>
inline uint64_t FractionDigits(const char*& c, const char* readable, unsigned int& digits) {
    const char* p = c;
    if (kReadAhead && kBlockDigits && readable - p >= 16) {
        uint64_t high = 0;
        const unsigned int n = BlockDigits(p, 8, high);
        if (n < 8) {
            c = p + n;
            digits = n;
            return high;
        }
        uint64_t low = 0;
        const unsigned int m = BlockDigits(p + 8, 7, low);
        if (m < 7) {
            static constexpr uint64_t kScale[7] = {1, 10, 100, 1000, 10000, 100000, 1000000};
            c = p + 8 + m;
            digits = 8 + m;
            return high * kScale[m] + low;
        }
        // Fifteen digits count.
        p += 15;
        while (IsDigit(*p)) {
            ++p;
        }
        c = p;
        digits = kMaxFractionDigits;
        return high * 10000000u + low;
    }
    digits = kMaxFractionDigits;
    return strtoul10_64(c, &c, &digits);
}

// The number at `c` as fast_atoreal_move reads it; with `kReadAhead`, bytes
// before `readable` may be read past it.
template <bool kReadAhead>
inline const char* ParseReal(const char* c, const char* readable, float& out, bool commaIsDecimal) {
    const bool negative = (*c == '-');
    c += static_cast<int>(negative | (*c == '+'));

    float f = 0.0f;
    if (IsDigit(*c)) {
        // Mostly a single digit.
        if (IsDigit(c[1])) {
            f = static_cast<float>(strtoul10_64(c, &c));
        } else {
            f = static_cast<float>(*c - '0');
            ++c;
        }
    } else if (!(*c == '.' && IsDigit(c[1]))) {
        const char* end = ParseNonFinite(c, f);
        if (!end) {
            ThrowNotANumber(c);
        }
        out = NegateIf(f, negative);
        return end;
    }

    if (*c == '.' || (commaIsDecimal && *c == ',' && IsDigit(c[1]))) {
        ++c;
        // A point may end the number ("1.", "1.e5").
        if (IsDigit(*c)) {
            unsigned int digits = 0;
            // At most 15 digits: the value fits a signed 64-bit integer.
            const double fraction =
                static_cast<double>(static_cast<int64_t>(FractionDigits<kReadAhead>(c, readable, digits)));
            f += static_cast<float>(fraction * kFractionScale[digits]);
        }
    }

    if (*c == 'e' || *c == 'E') {
        ++c;
        const bool negativeExp = (*c == '-');
        c += static_cast<int>(negativeExp | (*c == '+'));
        const uint64_t exponent = strtoul10_64(c, &c);
        // A zero mantissa stays zero (0 * 10^400 would be NaN).
        if (f != 0.0f) {
            f = static_cast<float>(static_cast<double>(f) * PowerOfTen(exponent, negativeExp));
        }
    }

    out = NegateIf(f, negative);
    return c;
}

} // namespace FastAtofDetail

// Parses one number at `c` into `out` and returns the position after it, in
// the forms strtod reads: [+|-] digits [(.|,) [digits]] [(e|E) [+|-] digits],
// [+|-] (.|,) digits ..., and [+|-] nan, nan(chars), inf or infinity in any
// case. A ',' counts as decimal point only with `commaIsDecimal` and a digit
// after it. Throws std::invalid_argument when no number starts at `c` or an
// exponent has no digit, std::overflow_error as strtoul10_64.
template <typename Real>
inline const char* fast_atoreal_move(const char* c, Real& out, bool commaIsDecimal = true) {
    static_assert(std::is_same<Real, float>::value, "only the float parser exists");
    return FastAtofDetail::ParseReal<false>(c, nullptr, out, commaIsDecimal);
}

// fast_atoreal_move for text of which every byte before `readable` may be
// read, also past the number's end: long runs of digits go faster, the value,
// the end and the errors are the same.
template <typename Real>
inline const char* fast_atoreal_move_within(const char* c, const char* readable, Real& out,
                                            bool commaIsDecimal = true) {
    static_assert(std::is_same<Real, float>::value, "only the float parser exists");
    return FastAtofDetail::ParseReal<true>(c, readable, out, commaIsDecimal);
}

// fast_atoreal_move<float> with the comma accepted, returning the value.
inline float fast_atof(const char* c) {
    float value = 0.0f;
    fast_atoreal_move<float>(c, value, true);
    return value;
}

// An integer read as a float: truncated toward zero and clamped to the int
// range (a plain cast outside it is undefined); NaN gives 0.
inline int SaturatedInt(float f) {
    if (std::isnan(f)) {
        return 0;
    }
    if (f >= 2147483648.0f) {
        return std::numeric_limits<int>::max();
    }
    if (f <= -2147483648.0f) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(f);
}

} // namespace Vorlix
