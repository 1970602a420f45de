// Number printing of the writers: the same text as printf("%.9g") in the "C"
// locale, whatever the caller's locale, which reads back as the same float;
// and the growing output buffer.
#include "common/TextOutput.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <string>

using Vorlix::TextOutput;
namespace TextFormat = Vorlix::TextFormat;

namespace {

// WriteFloat returns the end of what it wrote and the string is built from that range, so the
// buffer needs no terminating zero and kMaxFloatChars has to cover the longest result.
std::string Format(float v) {
    char buf[TextFormat::kMaxFloatChars];
    return std::string(buf, TextFormat::WriteFloat(buf, v));
}

// The reference text. Widening a float to double is exact, so nine significant digits are taken
// from the very value that Format() gets.
std::string Printf(float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    return buf;
}

// A decimal point that is a comma, as some callers' locales have.
struct CommaPoint : std::numpunct<char> {
    // Only the decimal point changes; grouping keeps the default of numpunct, which inserts no
    // thousands separators, so 1.5 becomes "1,5" and nothing else differs.
    char do_decimal_point() const override { return ','; }
};

} // namespace

// Fixed literals pin the text without relying on the platform's printf. They cover both notations,
// dropped trailing zeros, the sign of zero, the smallest denormal and the infinities.
TEST(TextFormat, WritesGeneralNotationWithNineDigits) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.5f, "0.5"},
        {1.0f, "1"},
        {1234567.f, "1234567"},
        {123456792.f, "123456792"},
        {1234567936.f, "1.23456794e+09"},
        {0.00001f, "9.99999975e-06"},
        {0.f, "0"},
        {-0.f, "-0"},
        {-2.5f, "-2.5"},
        {100000.f, "100000"},
        {0.1f, "0.100000001"},
        {512345.67f, "512345.656"},   // a georeferenced coordinate keeps its decimetres
        {4512345.5f, "4512345.5"},
        {0.0001f, "9.99999975e-05"},
        {0.00012345678f, "0.000123456775"},
        {-0.0625f, "-0.0625"},
        {1e20f, "1.00000002e+20"},
        {123.456f, "123.456001"},
        {FLT_MAX, "3.40282347e+38"},
        {FLT_MIN, "1.17549435e-38"},
        {FLT_TRUE_MIN, "1.40129846e-45"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    // c.text is compared with a std::string, so the characters are compared and not the pointers.
    // NaN stands outside the table and is checked for its spelling alone.
    for (const Case& c : cases) EXPECT_EQ(c.text, Format(c.value)) << c.value;
    EXPECT_EQ("nan", Format(std::nanf("")));
}

TEST(TextFormat, EveryFloatReadsBackAsItself) {
    // Random bit patterns cover every exponent, the neighbours of powers of
    // ten the hard cases; strtof rounds correctly.
    std::mt19937 rng(11);
    // Compares bit patterns instead of values: -0 equals 0 as a float, so a lost sign would pass a
    // plain ==.
    const auto check = [](float f) {
        const std::string text = Format(f);
        const float back = std::strtof(text.c_str(), nullptr);
        uint32_t a, b;
        std::memcpy(&a, &f, 4);
        std::memcpy(&b, &back, 4);
        return a == b ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << text << " for bits " << std::hex << a;
    };
    for (int i = 0; i < 200000; ++i) {
        const uint32_t bits = rng();
        float f;
        std::memcpy(&f, &bits, 4);
        // The text "nan" does not carry the payload bits of a NaN, so a bit comparison after
        // reading it back would be meaningless.
        if (std::isnan(f)) continue;
        ASSERT_TRUE(check(f));
    }
    for (int e = -45; e <= 38; ++e) {
        // Starts one float below the power of ten and takes five steps: the neighbour below, the
        // power, and three above. For e = -45 the power is about 0.7 of the smallest denormal, so
        // the walk begins at the very bottom of the range; 1e38 still lies below FLT_MAX.
        float f = std::nextafter(std::pow(10.f, float(e)), 0.f);
        for (int k = 0; k < 5; ++k, f = std::nextafter(f, FLT_MAX)) ASSERT_TRUE(check(f));
    }
}

TEST(TextFormat, MatchesPrintfForFloats) {
    // Random bit patterns cover every exponent; the neighbours of powers of
    // ten and of values half-way between nine-digit numbers are the hard ones.
    std::mt19937 rng(7);
    for (int i = 0; i < 200000; ++i) {
        const uint32_t bits = rng();
        float f;
        std::memcpy(&f, &bits, 4);
        // NaN patterns are not skipped here, so the sign and spelling of NaN must also agree with
        // printf.
        ASSERT_EQ(Printf(f), Format(f)) << "bits " << std::hex << bits;
    }
    for (int e = -45; e <= 38; ++e) {
        float f = std::nextafter(std::pow(10.f, float(e)), 0.f);
        for (int k = 0; k < 5; ++k, f = std::nextafter(f, FLT_MAX)) {
            ASSERT_EQ(Printf(f), Format(f)) << f;
            ASSERT_EQ(Printf(-f), Format(-f)) << -f;
        }
    }
    for (int i = 0; i < 20000; ++i) {
        // The first factor ends in .5 and stays below 840000, so a float holds it exactly; the
        // power then moves it through twenty decades, from 1e-10 to 1e9.
        const float f = (100000.f + float(i) * 37.f + 0.5f) * std::pow(10.f, float(i % 20 - 10));
        ASSERT_EQ(Printf(f), Format(f)) << f;
    }
    // Floats that are exact nine-digit ties once scaled: integers above 2^24
    // and multiples of small powers of two.
    for (uint32_t i = 0; i < 20000; ++i) {
        const float big = static_cast<float>(1000000005u + 10u * i);
        ASSERT_EQ(Printf(big), Format(big)) << big;
        // The integers stay below 2^24, so the cast is exact, and ldexp changes only the exponent.
        // The long binary fractions that result have many more than nine decimal digits, which
        // makes the rounding matter.
        const float small = std::ldexp(static_cast<float>(16777215u - 3u * i), -30 - int(i % 20));
        ASSERT_EQ(Printf(small), Format(small)) << small;
    }
}

TEST(TextFormat, DigitAssemblyMatchesPrintf) {
    for (uint32_t digits : {100000000u, 123456789u, 120000000u, 999999999u, 100000001u, 500000000u}) {
        // "%.9g" uses fixed notation for exponents from -4 to 8 and scientific notation outside,
        // so this range crosses both switches.
        for (int e10 = -8; e10 <= 12; ++e10) {
            // Adding 100000000 and cutting the first character keeps leading zeros of the
            // fraction: 100000001 leaves 1, becomes "100000001", then "00000001", and the text is
            // "1.00000001e" plus the exponent.
            const std::string decimal = std::to_string(digits / 100000000) + "." +
                                        std::to_string(digits % 100000000 + 100000000).substr(1) + "e" +
                                        std::to_string(e10);
            char expected[64];
            std::snprintf(expected, sizeof expected, "%.9g", std::strtod(decimal.c_str(), nullptr));
            char buf[TextFormat::kMaxFloatChars];
            // WriteDigits takes the nine digits as one integer and e10 as the exponent of the
            // first digit, so layout and the dropping of trailing zeros are tested apart from the
            // float conversion.
            EXPECT_EQ(expected, std::string(buf, TextFormat::Detail::WriteDigits(buf, digits, e10))) << decimal;
        }
    }
}

TEST(TextFormat, WritesUnsignedIntegers) {
    // The values sit on both sides of steps in the digit count, such as 99999999 and 100000000,
    // and reach the largest 64-bit value, whose twenty digits must fit kMaxUIntChars.
    for (uint64_t v : {uint64_t(0), uint64_t(7), uint64_t(10), uint64_t(99), uint64_t(100), uint64_t(9999999),
                       uint64_t(10000000), uint64_t(99999999), uint64_t(100000000), uint64_t(4294967295u),
                       uint64_t(18446744073709551615ull)}) {
        char buf[TextFormat::kMaxUIntChars];
        EXPECT_EQ(std::to_string(v), std::string(buf, TextFormat::WriteUInt(buf, v)));
    }
}

TEST(TextFormat, IgnoresTheGlobalLocale) {
    // The locale takes ownership of the facet and deletes it with its last copy, so there is no
    // delete here.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    // A stream picks up the global locale when it is constructed, so it has to be created after
    // the switch.
    std::ostringstream s;
    s << 1.5;
    const std::string streamed = s.str();
    TextOutput out;
    out.AppendFloat(1.5f).Append(' ').AppendFloat(1234567.25f);
    // The old locale comes back before the checks: a failing ASSERT_EQ leaves the function at once
    // and would otherwise leave the comma in place for later tests.
    std::locale::global(previous);

    ASSERT_EQ("1,5", streamed);  // the locale is in effect for streams
    EXPECT_EQ("1.5 1234567.25", out.str());
}

TEST(TextOutput, GrowsAcrossManyAppends) {
    TextOutput out;
    EXPECT_TRUE(out.empty());
    std::string expected;
    // The numbers take 488890 digits and 100000 spaces, so the buffer must grow repeatedly while
    // keeping the 588890 characters already there.
    for (int i = 0; i < 100000; ++i) {
        out.AppendUInt(i).Append(' ');
        expected += std::to_string(i) + ' ';
    }
    // One append of 10000 characters, in contrast to the tiny ones before, brings the total to
    // 598890.
    out.Append(std::string(10000, 'x'));
    expected += std::string(10000, 'x');
    EXPECT_EQ(expected.size(), out.size());
    EXPECT_EQ(expected, out.str());
}
