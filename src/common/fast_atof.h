// Locale-independent number parsing for NUL-terminated text buffers.
//
// The float parser trades exactness for speed: the integer part goes through
// uint64 -> float, up to 15 fraction digits through a power table in double
// and the exponent through a single pow().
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

// Parses one number at `c` into `out` and returns the position after it, in
// the forms strtod reads: [+|-] digits [(.|,) [digits]] [(e|E) [+|-] digits],
// [+|-] (.|,) digits ..., and [+|-] nan, nan(chars), inf or infinity in any
// case. A ',' counts as decimal point only with `commaIsDecimal` and a digit
// after it. Throws std::invalid_argument when no number starts at `c` or an
// exponent has no digit, std::overflow_error as strtoul10_64.
template <typename Real>
inline const char* fast_atoreal_move(const char* c, Real& out, bool commaIsDecimal = true) {
    static_assert(std::is_same<Real, float>::value, "only the float parser exists");

    const bool negative = (*c == '-');
    c += static_cast<int>(negative | (*c == '+'));

    float f = 0.0f;
    if (IsDigit(*c)) {
        f = static_cast<float>(strtoul10_64(c, &c));
    } else if (!(*c == '.' && IsDigit(c[1]))) {
        const char* end = FastAtofDetail::ParseNonFinite(c, f);
        if (!end) {
            FastAtofDetail::ThrowNotANumber(c);
        }
        out = FastAtofDetail::NegateIf(f, negative);
        return end;
    }

    if (*c == '.' || (commaIsDecimal && *c == ',' && IsDigit(c[1]))) {
        ++c;
        // A point may end the number ("1.", "1.e5").
        if (IsDigit(*c)) {
            unsigned int digits = FastAtofDetail::kMaxFractionDigits;
            // At most 15 digits: the value fits a signed 64-bit integer.
            const double fraction =
                static_cast<double>(static_cast<int64_t>(strtoul10_64(c, &c, &digits)));
            f += static_cast<float>(fraction * FastAtofDetail::kFractionScale[digits]);
        }
    }

    if (*c == 'e' || *c == 'E') {
        ++c;
        const bool negativeExp = (*c == '-');
        c += static_cast<int>(negativeExp | (*c == '+'));
        const float exponent =
            FastAtofDetail::NegateIf(static_cast<float>(strtoul10_64(c, &c)), negativeExp);
        // A zero mantissa stays zero (0 * pow(10, 400) would be NaN).
        if (f != 0.0f) {
            f = static_cast<float>(static_cast<double>(f) *
                                   std::pow(10.0, static_cast<double>(exponent)));
        }
    }

    out = FastAtofDetail::NegateIf(f, negative);
    return c;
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
