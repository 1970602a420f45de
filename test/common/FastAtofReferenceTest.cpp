// The float parser against a plain copy of the algorithm it replaced (a loop
// per digit, std::pow for the exponent): over a large generated corpus every
// value must agree to the bit, every end position and every error text.
#include "common/fast_atof.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>

using namespace Vorlix;

namespace {

// ---- the reference: the parser as it was, kept plain ----
namespace Reference {

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        if (Lower(*text) != Lower(*prefix)) {
            return false;
        }
    }
    return true;
}

std::string Quote(const char* at) {
    std::size_t n = 0;
    while (n < 32 && at[n] != '\0') {
        ++n;
    }
    std::string text(at, n);
    if (at[n] != '\0') {
        text += "...";
    }
    return text;
}

[[noreturn]] void NotANumber(const char* at) {
    throw std::invalid_argument("The string \"" + Quote(at) + "\" cannot be converted into a value.");
}

[[noreturn]] void Overflow(const char* at) {
    throw std::overflow_error("Converting the string \"" + Quote(at) + "\" into a value resulted in overflow.");
}

// Flips the sign bit instead of negating, so that zero and NaN get a definite sign too.
float NegateIf(float f, bool negative) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    bits ^= static_cast<uint32_t>(negative) << 31;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Reads a run of decimal digits and sets out behind it. A null maxDigits means no limit. With a
// limit, further digits are skipped without changing the value, and maxDigits ends up as the
// number of digits that went into it.
uint64_t Strtoul10_64(const char* in, const char** out, unsigned int* maxDigits) {
    if (!Digit(*in)) {
        NotANumber(in);
    }
    const unsigned int limit = maxDigits ? *maxDigits : 0u;
    // Nineteen digits cannot overflow: the largest such number, 10^19 - 1, lies below 2^64, about
    // 1.8 * 10^19. Later digits are checked one at a time.
    const unsigned int unchecked = (limit != 0u && limit < 19u) ? limit : 19u;
    unsigned int count = 0;
    uint64_t value = 0;
    while (count < unchecked && Digit(*in)) {
        value = value * 10u + static_cast<unsigned int>(*in - '0');
        ++in;
        ++count;
    }
    while (count != limit && Digit(*in)) {
        const unsigned int digit = static_cast<unsigned int>(*in - '0');
        // UINT64_MAX is 18446744073709551615, so after 1844674407370955161 a last digit up to 5
        // still fits. The error quotes the text from the digit that overflows, not from the start
        // of the number.
        if (value > UINT64_MAX / 10u || (value == UINT64_MAX / 10u && digit > UINT64_MAX % 10u)) {
            Overflow(in);
        }
        value = value * 10u + digit;
        ++in;
        ++count;
    }
    if (count == limit) {
        while (Digit(*in)) {
            ++in;
        }
        *out = in;
        return value;
    }
    *out = in;
    if (maxDigits) {
        *maxDigits = count;
    }
    return value;
}

// Returns the end of a nan or inf, or null if the text is neither. Something in brackets belongs
// to nan only if it is closed and made of letters, digits or underscores: "nan(abc_1)" is taken
// whole, "nan(x y)" ends after three characters.
const char* NonFinite(const char* c, float& f) {
    if (StartsWithNoCase(c, "nan")) {
        c += 3;
        if (*c == '(') {
            const char* p = c + 1;
            while (Digit(*p) || (Lower(*p) >= 'a' && Lower(*p) <= 'z') || *p == '_') {
                ++p;
            }
            if (*p == ')') {
                c = p + 1;
            }
        }
        f = std::numeric_limits<float>::quiet_NaN();
        return c;
    }
    if (StartsWithNoCase(c, "inf")) {
        c += StartsWithNoCase(c, "infinity") ? 8 : 3;
        f = std::numeric_limits<float>::infinity();
        return c;
    }
    return nullptr;
}

// Takes integer part, fraction and exponent in that order and rounds to float after each, which
// the tested parser has to reproduce. For "-1.25e2" f goes from 1 to 1.25 to 125, and the sign
// comes last. On an error out is left untouched.
const char* Parse(const char* c, float& out, bool commaIsDecimal) {
    // Indexed by the number of fraction digits read. Entry 0 is not used, because the fraction is
    // read only if a digit follows the separator.
    static const double kScale[16] = {0.0,  0.1,  0.01, 0.001, 1e-4,  1e-5,  1e-6,  1e-7,
                                      1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15};
    const bool negative = (*c == '-');
    if (negative || *c == '+') {
        ++c;
    }
    float f = 0.0f;
    if (Digit(*c)) {
        f = static_cast<float>(Strtoul10_64(c, &c, nullptr));
    } else if (!(*c == '.' && Digit(c[1]))) {
        const char* end = NonFinite(c, f);
        if (!end) {
            NotANumber(c);
        }
        out = NegateIf(f, negative);
        return end;
    }
    // A point is taken even with no digit behind it, so "1." ends after the point. A comma needs a
    // digit, which leaves the separator in "1, 2" alone.
    if (*c == '.' || (commaIsDecimal && *c == ',' && Digit(c[1]))) {
        ++c;
        if (Digit(*c)) {
            // Fifteen digits stay below 2^53 and so are exact in a double; further ones are
            // skipped.
            unsigned int digits = 15;
            const double fraction = static_cast<double>(static_cast<int64_t>(Strtoul10_64(c, &c, &digits)));
            f += static_cast<float>(fraction * kScale[digits]);
        }
    }
    if (*c == 'e' || *c == 'E') {
        ++c;
        const bool negativeExp = (*c == '-');
        if (negativeExp || *c == '+') {
            ++c;
        }
        // The exponent passes through float, so values above 2^24 may be rounded. With no digit
        // after the e the call throws, so "1e" is an error rather than 1.
        const float exponent = NegateIf(static_cast<float>(Strtoul10_64(c, &c, nullptr)), negativeExp);
        // Zero stays zero: multiplied by an infinite power, as for "0e400", it would become NaN.
        if (f != 0.0f) {
            f = static_cast<float>(static_cast<double>(f) * std::pow(10.0, static_cast<double>(exponent)));
        }
    }
    out = NegateIf(f, negative);
    return c;
}

} // namespace Reference

// What one parse gave: the value's bits, the end, or the error.
struct Outcome {
    // Kept as bits so that 0 and -0 differ and a NaN can equal itself.
    uint32_t bits = 0;
    // Stays -1 if the parser throws.
    std::ptrdiff_t consumed = -1;
    std::string error;
};

bool operator==(const Outcome& a, const Outcome& b) {
    return a.bits == b.bits && a.consumed == b.consumed && a.error == b.error;
}

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "bits " << std::hex << o.bits << std::dec << ", consumed " << o.consumed << ", error \""
              << o.error << "\"";
}

template <typename Parse>
Outcome ParseOnce(const char* text, Parse parse) {
    Outcome o;
    // A failing parse that leaves the value alone gives the bits of this preset, so a parser that
    // writes before it throws is noticed.
    float value = 12345.0f;
    try {
        o.consumed = parse(text, value) - text;
    } catch (const std::overflow_error& e) {
        o.error = std::string("overflow: ") + e.what();
    } catch (const std::invalid_argument& e) {
        o.error = std::string("invalid: ") + e.what();
    }
    std::memcpy(&o.bits, &value, sizeof o.bits);
    return o;
}

// Number-like text of every shape the parser meets, and damaged forms of it.
class Corpus {
public:
    explicit Corpus(uint32_t seed) : mRng(seed) {}

    // Builds sign, integer digits, separator, fraction, exponent and tail in that order; parts may
    // be missing or malformed. One text in forty carries a nan or inf word, or a damaged one, in
    // place of the digits.
    std::string Next() {
        std::string s;
        const int sign = Pick(6);
        s += sign == 0 ? "-" : sign == 1 ? "+" : "";
        if (Pick(40) == 0) {
            static const char* const kWords[] = {"nan",  "NaN",       "nan(abc_1)", "nan(", "nan(x y)", "inf",
                                                 "INF",  "Infinity",  "infinit",    "iNfInItY", "in", "n",
                                                 "nul",  "infinityx", "nan()",      "NAN(_)"};
            s += kWords[Pick(sizeof kWords / sizeof kWords[0])];
            Tail(s);
            return s;
        }
        const int shape = Pick(10);
        if (shape != 0) {
            Digits(s, Pick(4) == 0 ? Pick(4) : 0, Length(25));
        }
        const int point = Pick(8);
        if (point < 5) {
            s += '.';
        } else if (point == 5) {
            s += ',';
        }
        if (point <= 5 && Pick(8) != 0) {
            // Fraction digits, often more than count, sometimes led by zeros.
            Digits(s, Pick(3) == 0 ? Pick(12) : 0, Pick(3) == 0 ? 15 + Pick(10) : Length(20));
        }
        if (Pick(3) == 0) {
            s += Pick(2) ? 'e' : 'E';
            const int expSign = Pick(3);
            s += expSign == 0 ? "-" : expSign == 1 ? "+" : "";
            const int form = Pick(20);
            if (form == 0) {
                // No exponent digits.
            } else if (form == 1) {
                // 18 to 23 digits, on both sides of the 20 digits of UINT64_MAX, so some exponents
                // overflow.
                Digits(s, 0, 18 + Pick(6));
            } else {
                // Up to 39, just past the range of a float, and one time in four up to 400, past
                // that of a double.
                std::string e = std::to_string(Pick(Pick(4) == 0 ? 401 : 40));
                s += std::string(Pick(4) == 0 ? Pick(4) : 0, '0') + e;
            }
        }
        Tail(s);
        return s;
    }

private:
    int Pick(std::size_t n) { return static_cast<int>(mRng() % n); }
    // Mostly short, sometimes long.
    int Length(int most) { return Pick(3) == 0 ? 1 + Pick(static_cast<std::size_t>(most)) : 1 + Pick(4); }
    void Digits(std::string& s, int zeros, int count) {
        s.append(static_cast<std::size_t>(zeros), '0');
        for (int i = 0; i < count; ++i) {
            s += static_cast<char>('0' + Pick(10));
        }
    }
    // What follows a number in a file, or junk.
    void Tail(std::string& s) {
        static const char* const kTails[] = {"",   ",",    " ",  ",0.5,-1.25", "\n", "e",  "E+", ".",
                                             ",,", "x",    "9",  ";",          ")",  " 7", "1234567890123456",
                                             "-",  ",1e5", "\t", "(abc)"};
        // A tail can also join the number: "9" may lengthen the last run of digits, and "e" may
        // turn a valid number into an error.
        s += kTails[Pick(sizeof kTails / sizeof kTails[0])];
    }

    std::mt19937 mRng;
};

} // namespace

TEST(FastAtofReferenceTest, AgreesWithTheReferenceToTheBit) {
    // The fixed seed gives the same texts on each run of a build, so a failure can be repeated.
    Corpus corpus(20250601u);
    for (int i = 0; i < 300000; ++i) {
        const std::string text = corpus.Next();
        const char* readable = text.c_str() + text.size();
        for (bool comma : {true, false}) {
            const Outcome expected =
                ParseOnce(text.c_str(), [&](const char* t, float& v) { return Reference::Parse(t, v, comma); });
            const Outcome plain =
                ParseOnce(text.c_str(), [&](const char* t, float& v) { return fast_atoreal_move<float>(t, v, comma); });
            const Outcome within = ParseOnce(text.c_str(), [&](const char* t, float& v) {
                return fast_atoreal_move_within<float>(t, readable, v, comma);
            });
            ASSERT_EQ(expected, plain) << "\"" << text << "\" comma " << comma;
            ASSERT_EQ(expected, within) << "\"" << text << "\" comma " << comma;
        }
    }
}

// Read-ahead stops at the given bound: with the bound at the number itself,
// the parser reads as the plain one (checked under the address sanitizer,
// with the text in storage of exactly its size).
TEST(FastAtofReferenceTest, ReadsAheadOnlyBeforeTheBound) {
    const char* const texts[] = {"0.123456789012345678", "-1.5", "3.14159265358979e-5", "12345678.87654321"};
    for (const char* text : texts) {
        const std::size_t n = std::strlen(text) + 1;
        std::unique_ptr<char[]> exact(new char[n]);
        std::memcpy(exact.get(), text, n);
        // Bound 0 forbids reading ahead altogether, the last one lies on the terminator. The bound
        // must affect neither the value nor the end.
        for (std::size_t bound = 0; bound < n; ++bound) {
            float expected = 0.0f;
            float got = 0.0f;
            const char* end = Reference::Parse(exact.get(), expected, true);
            EXPECT_EQ(end, fast_atoreal_move_within<float>(exact.get(), exact.get() + bound, got, true));
            EXPECT_EQ(0, std::memcmp(&expected, &got, sizeof got)) << text << " bound " << bound;
        }
    }
}

// The table of powers gives what std::pow(10, e) gave for the exponent as
// the parser read it (through float, negated for "e-"), for every exponent
// it holds and for those beyond, where its ends stand in.
TEST(FastAtofReferenceTest, PowerTableMatchesPow) {
    // A failed ASSERT leaves only this lambda, so the loops carry on with the next exponent.
    auto expectSame = [](uint64_t e, bool negative) {
        const float exponent = Reference::NegateIf(static_cast<float>(e), negative);
        const double expected = std::pow(10.0, static_cast<double>(exponent));
        const double got = FastAtofDetail::PowerOfTen(e, negative);
        ASSERT_EQ(0, std::memcmp(&expected, &got, sizeof got)) << (negative ? "-" : "") << e;
    };
    for (uint64_t e = 0; e <= 100000; ++e) {
        expectSame(e, false);
        expectSame(e, true);
    }
    // 16777217 is 2^24 + 1, the first integer a float cannot hold; it is rounded to 16777216
    // before the power is taken.
    const uint64_t huge[] = {16777216u, 16777217u, 2147483647u, 4294967296u, (1ull << 53) + 1, UINT64_MAX / 10,
                             UINT64_MAX};
    for (uint64_t e : huge) {
        expectSame(e, false);
        expectSame(e, true);
    }
}
