/*
 * Checks the text-to-number functions against tables of literals, comparing the value, the
 * position where reading stopped, and the exception or its text. Float rows go mainly through
 * ExpectParsed, while MessageOf turns a thrown error into a string that can be compared. In
 * several places std::strtod serves as the reference for value or end position. The integer
 * readers and the float-to-int clamp are tested directly, mostly at the edges of their types. The
 * tests share no state, so they can run in any order.
 */
#include "common/fast_atof.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Vorlix;

namespace {

struct FloatCase {
    // Counted from the start of text, so it includes the sign, the exponent and any digits that
    // are read but ignored.
    const char* text;
    float value;
    std::size_t consumed;
};

// Parses `text` and checks value and end position.
void ExpectParsed(const FloatCase& c, bool commaIsDecimal = true) {
    SCOPED_TRACE(c.text);
    // No table row expects this start value, so a call that returns without writing its result
    // fails the comparison.
    float value = -12345.0f;
    const char* end = fast_atoreal_move<float>(c.text, value, commaIsDecimal);
    EXPECT_FLOAT_EQ(c.value, value);
    EXPECT_EQ(c.consumed, static_cast<std::size_t>(end - c.text));
}

std::string MessageOf(const char* text) {
    float value = 0.0f;
    try {
        fast_atoreal_move<float>(text, value);
    } catch (const std::exception& e) {
        return e.what();
    }
    // Differs from every expected message, so a missing exception shows up as a text mismatch.
    return "(no exception)";
}

} // namespace

TEST(FastAtofTest, ParsesNumberForms) {
    // A comma is taken only when a digit follows: "3,25" consumes 4 characters, but "3,x" and
    // "3,e5" stop after the 3 and leave the comma unread.
    const FloatCase cases[] = {
        {"1.5", 1.5f, 3},
        {"1.5 2.5", 1.5f, 3},
        {"-2.25e2", -225.0f, 7},
        {"1E3", 1000.0f, 3},
        {"+7", 7.0f, 2},
        {"42", 42.0f, 2},
        {"0.000123", 0.000123f, 8},
        {"1.5e-3", 0.0015f, 6},
        {"1e-3", 0.001f, 4},
        {"2.5E+2", 250.0f, 6},
        {"3,25", 3.25f, 4},
        {"3,x", 3.0f, 1},
        {"3,e5", 3.0f, 1},
        {"7.25\n", 7.25f, 4},
        {"123456789", 123456789.0f, 9},
        // First 15 fraction digits count, the rest is consumed.
        {"0.1234567890123456789", 0.123456789012345f, 21},
        {"1.0000000000000009999", 1.0f, 21},
    };
    for (const FloatCase& c : cases) {
        ExpectParsed(c);
    }
}

TEST(FastAtofTest, ReadsLeadingDecimalPoint) {
    const FloatCase cases[] = {
        {".5", 0.5f, 2},
        {"-.5", -0.5f, 3},
        {"+.25", 0.25f, 4},
        {".125e2", 12.5f, 6},
        {".0", 0.0f, 2},
    };
    for (const FloatCase& c : cases) {
        ExpectParsed(c);
    }
}

// A point after digits belongs to the number even with nothing behind it, unlike a comma: "1.x"
// consumes 2 characters and "1.e5" still reads its exponent.
TEST(FastAtofTest, PointWithoutFractionDigitsEndsNumberAsStrtod) {
    const FloatCase cases[] = {
        {"0.", 0.0f, 2},
        {"1.", 1.0f, 2},
        {"-3. 4", -3.0f, 3},
        {"1.e5", 1e5f, 4},
        {"2.E-1", 0.2f, 5},
        {"1.x", 1.0f, 2},
        {"7.\n", 7.0f, 2},
    };
    for (const FloatCase& c : cases) {
        ExpectParsed(c);
        EXPECT_FLOAT_EQ(static_cast<float>(std::strtod(c.text, nullptr)), fast_atof(c.text));
    }
}

TEST(FastAtofTest, ReadsNanAndInfinityInAnyCase) {
    // The long forms count only when complete. "nan(" lacks its closing bracket and "infin" its
    // last letters, so both fall back to the three-letter word and consume 3.
    const struct {
        const char* text;
        bool nan;
        bool negative;
        std::size_t consumed;
    } cases[] = {
        {"nan", true, false, 3},       {"NaN", true, false, 3},     {"-nan", true, true, 4},
        {"+NAN 1", true, false, 4},    {"nan(123abc)", true, false, 11},
        {"nan(", true, false, 3},      {"inf", false, false, 3},    {"-INF", false, true, 4},
        {"Infinity", false, false, 8}, {"-infinity 2", false, true, 9},
        {"+InFiNiTy", false, false, 9}, {"infin", false, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        float value = 0.0f;
        const char* end = fast_atoreal_move<float>(c.text, value);
        EXPECT_EQ(c.consumed, static_cast<std::size_t>(end - c.text));
        EXPECT_EQ(c.nan, std::isnan(value));
        EXPECT_EQ(!c.nan, std::isinf(value));
        // NaN compares false with everything, so its sign can only be seen through the sign bit.
        EXPECT_EQ(c.negative, std::signbit(value));
        char* strtodEnd = nullptr;
        std::strtod(c.text, &strtodEnd);
        EXPECT_EQ(strtodEnd, end) << "stops where strtod stops";
    }
}

TEST(FastAtofTest, CommaEndsNumberWhenNotDecimal) {
    ExpectParsed({"3,25", 3.0f, 1}, false);
    ExpectParsed({"3.25", 3.25f, 4}, false);
}

TEST(FastAtofTest, KeepsSignOfZero) {
    float value = 1.0f;
    fast_atoreal_move<float>("-0", value);
    // Negative zero compares equal to 0.0f, so this line alone cannot show the sign; the signbit
    // check below does.
    EXPECT_EQ(0.0f, value);
    EXPECT_TRUE(std::signbit(value));
    fast_atoreal_move<float>("-0.0e5", value);
    EXPECT_TRUE(std::signbit(value));
    // The variable still holds a negative zero here, so a clear sign bit proves that the call
    // wrote a positive one.
    fast_atoreal_move<float>("0", value);
    EXPECT_FALSE(std::signbit(value));
}

TEST(FastAtofTest, HugeAndTinyExponents) {
    // An exponent beyond the float range gives infinity or zero and does not throw. Only an
    // exponent whose own digits overflow is an error, as RejectsOverflowingIntegerAndExponent
    // shows.
    EXPECT_EQ(std::numeric_limits<float>::infinity(), fast_atof("1e400"));
    EXPECT_EQ(-std::numeric_limits<float>::infinity(), fast_atof("-1e400"));
    EXPECT_EQ(0.0f, fast_atof("1e-400"));
    // A zero mantissa stays zero however large the exponent.
    const float zero = fast_atof("0e400");
    // Zero times an infinite power of ten would be NaN, so scaling the mantissa blindly would fail
    // here.
    EXPECT_FALSE(std::isnan(zero));
    EXPECT_EQ(0.0f, zero);
    EXPECT_EQ(0.0f, fast_atof("0.0E999"));
}

TEST(FastAtofTest, RejectsTextWithoutDigits) {
    // Stricter than strtod in places: leading space is refused, and an exponent letter must be
    // followed by digits, so "1e" throws where strtod would return 1 and stop at the letter.
    const char* const bad[] = {"",   ".",  "-.",  "+.",   ".x",    "-.x", "-",    "+",
                               "e5", "in", "na",  "-i",   "+n",    " 1",  "1e",   "1e+",
                               "1e-", "1.5ex", ",5", "--1", "1.e", "x1",  "-nul", "ifn"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        float value = 99.0f;
        EXPECT_THROW(fast_atoreal_move<float>(text, value), std::invalid_argument);
        EXPECT_EQ(99.0f, value) << "output written on failure";
    }
}

TEST(FastAtofTest, RejectsOverflowingIntegerAndExponent) {
    // The third row defeats a check that only asks whether the value shrank: 27670116110564327420
    // modulo 2^64 is 9223372036854775804, which is still larger than the 19-digit prefix
    // 2767011611056432742.
    const char* const bad[] = {
        "99999999999999999999",  // twenty nines
        "18446744073709551616",  // 2^64
        "27670116110564327420",  // wraps to a value larger than its prefix
        "1e99999999999999999999",
        "-18446744073709551616.5",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        float value = 99.0f;
        EXPECT_THROW(fast_atoreal_move<float>(text, value), std::overflow_error);
        EXPECT_EQ(99.0f, value);
    }
    // The largest integer part still parses.
    EXPECT_FLOAT_EQ(1.8446744e19f, fast_atof("18446744073709551615"));
}

// The quote starts where parsing failed, not at the start of the input: after the exponent letter
// in "1ex 2", after the sign in "-nul". For overflow it starts at the digit that no longer fits,
// here the final 6 of 2^64.
TEST(FastAtofTest, ErrorTextsQuoteTheOffendingText) {
    EXPECT_EQ("The string \"abc\" cannot be converted into a value.", MessageOf("abc"));
    EXPECT_EQ("The string \"x 2\" cannot be converted into a value.", MessageOf("1ex 2"));
    EXPECT_EQ("The string \"nul\" cannot be converted into a value.", MessageOf("-nul"));
    EXPECT_EQ("The string \"\" cannot be converted into a value.", MessageOf("1e+"));
    EXPECT_EQ("Converting the string \"6 \" into a value resulted in overflow.",
              MessageOf("18446744073709551616 "));
}

TEST(FastAtofTest, ErrorTextQuotesAtMostThirtyTwoCharacters) {
    const std::string exact(32, 'x');
    EXPECT_EQ("The string \"" + exact + "\" cannot be converted into a value.",
              MessageOf(exact.c_str()));

    const std::string huge(1 << 20, 'x');
    EXPECT_EQ("The string \"" + exact + "...\" cannot be converted into a value.",
              MessageOf(huge.c_str()));

    // Nineteen nines fit in 64 bits and the twentieth does not, so the quote begins at index 19:
    // one nine followed by 31 sevens.
    const std::string overflow = "99999999999999999999" + std::string(1 << 20, '7');
    EXPECT_EQ("Converting the string \"" + overflow.substr(19, 32) +
                  "...\" into a value resulted in overflow.",
              MessageOf(overflow.c_str()));
}

TEST(FastAtofTest, StaysCloseToCorrectlyRoundedValue) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> intPart(0, 99999);
    std::uniform_int_distribution<int> fracPart(0, 999999);
    std::uniform_int_distribution<int> exponent(-20, 20);
    char text[64];
    for (int i = 0; i < 20000; ++i) {
        // The %06d keeps leading zeros, so a drawn 5 becomes .000005. Magnitudes stay below about
        // 1e25 and nonzero ones at or above 1e-26, well inside the normal float range.
        std::snprintf(text, sizeof text, "%s%d.%06de%d", (i & 1) ? "-" : "", intPart(rng),
                      fracPart(rng), exponent(rng));
        const double expected = std::strtod(text, nullptr);
        const float got = fast_atof(text);
        // The relative bound allows a few rounding steps of float; the absolute term keeps the
        // bound above zero when the number drawn is 0.
        ASSERT_NEAR(expected, got, std::fabs(expected) * 2e-6 + 1e-30) << text;
    }
}

TEST(StrtoulTest, Strtoul10_64StopsAndCountsDigits) {
    const char* text = "123abc";
    const char* end = nullptr;
    // Zero on input sets no limit; on return the variable holds the number of digits read.
    unsigned int count = 0;
    EXPECT_EQ(123u, strtoul10_64(text, &end, &count));
    EXPECT_EQ(text + 3, end);
    EXPECT_EQ(3u, count);

    EXPECT_EQ(123u, strtoul10_64(text));
    EXPECT_EQ(UINT64_MAX, strtoul10_64("18446744073709551615"));
    EXPECT_EQ(7u, strtoul10_64("0007", &end));
    EXPECT_EQ('\0', *end);
}

TEST(StrtoulTest, Strtoul10_64DigitLimitSkipsTheRest) {
    const char* text = "123abc";
    const char* end = nullptr;
    // The same argument is a limit on input and a count on output. With 2, only "12" enters the
    // value, yet the end pointer still moves past the 3.
    unsigned int limit = 2;
    EXPECT_EQ(12u, strtoul10_64(text, &end, &limit));
    EXPECT_EQ(text + 3, end);
    EXPECT_EQ(2u, limit);

    // Digits past the limit cannot overflow.
    const std::string many = "12" + std::string(40, '9') + "x";
    limit = 2;
    EXPECT_EQ(12u, strtoul10_64(many.c_str(), &end, &limit));
    EXPECT_EQ('x', *end);

    // Without an end pointer nothing is skipped or stored.
    limit = 1;
    EXPECT_EQ(1u, strtoul10_64(text, nullptr, &limit));
    EXPECT_EQ(1u, limit);
}

TEST(StrtoulTest, Strtoul10_64Errors) {
    EXPECT_THROW(strtoul10_64("x1"), std::invalid_argument);
    EXPECT_THROW(strtoul10_64(""), std::invalid_argument);
    EXPECT_THROW(strtoul10_64("-1"), std::invalid_argument);
    EXPECT_THROW(strtoul10_64("99999999999999999999"), std::overflow_error);
    EXPECT_THROW(strtoul10_64("27670116110564327420"), std::overflow_error);

    // A failed call leaves both outputs untouched, which the two start values make visible.
    const char* end = nullptr;
    unsigned int count = 77;
    EXPECT_THROW(strtoul10_64("x", &end, &count), std::invalid_argument);
    EXPECT_EQ(nullptr, end);
    EXPECT_EQ(77u, count);
}

TEST(StrtoulTest, Strtoul10WrapsAndNeverFails) {
    const char* end = nullptr;
    EXPECT_EQ(123u, strtoul10("123x", &end));
    EXPECT_EQ('x', *end);
    // Without digits the result is 0 and the end pointer stays at the start, the only way to tell
    // this from a real zero.
    EXPECT_EQ(0u, strtoul10("x", &end));
    EXPECT_EQ('x', *end);
    EXPECT_EQ(0u, strtoul10("-5", &end));
    EXPECT_EQ('-', *end);
    EXPECT_EQ(4294967295u, strtoul10("4294967295"));
    // 2^32 wraps to 0 in 32 bits, unlike the 64-bit reader, which throws on overflow.
    EXPECT_EQ(0u, strtoul10("4294967296"));
}

TEST(StrtoulTest, Strtol10HandlesSigns) {
    const char* end = nullptr;
    EXPECT_EQ(-42, strtol10("-42 ", &end));
    EXPECT_EQ(' ', *end);
    EXPECT_EQ(42, strtol10("+42"));
    EXPECT_EQ(42, strtol10("42"));
    // The magnitude 2147483648 is one more than INT_MAX, so it does not fit an int until the sign
    // is applied.
    EXPECT_EQ(INT_MIN, strtol10("-2147483648"));
    EXPECT_EQ(INT_MAX, strtol10("2147483647"));

    const char* minus = "-x";
    EXPECT_EQ(0, strtol10(minus, &end));
    // The sign counts as consumed even though no digit follows it.
    EXPECT_EQ(minus + 1, end);
}

TEST(StrtoulTest, Strtoul16ReadsHexDigitsOnly) {
    const char* text = "1aF+";
    const char* end = nullptr;
    EXPECT_EQ(0x1AFu, strtoul16(text, &end));
    EXPECT_EQ(text + 3, end);

    // The prefix is not understood: the 0 is read as a digit and reading stops at the x.
    const char* prefixed = "0x1F";
    EXPECT_EQ(0u, strtoul16(prefixed, &end));
    EXPECT_EQ(prefixed + 1, end);

    EXPECT_EQ(0xFFFFFFFFu, strtoul16("ffffffff"));
    EXPECT_EQ(0xABCDEF09u, strtoul16("AbCdEf09g"));
    EXPECT_EQ(0u, strtoul16("g", &end));
    EXPECT_EQ('g', *end);
}

// Converting a float outside the int range is undefined in C++, so the limits must be tested
// before the cast. Near 2^31 floats are 128 apart below and 256 above, which is why the rows step
// from 2147483520 to 2147483648 and from -2147483648 to -2147483904.
TEST(SaturatedIntTest, TruncatesAndClampsAtTheIntRange) {
    const struct {
        float in;
        int out;
    } cases[] = {
        {2.9f, 2},
        {-2.9f, -2},
        {2147483520.f, 2147483520},  // the largest float below 2^31
        {2147483648.f, INT_MAX},
        {-2147483648.f, INT_MIN},
        {-2147483904.f, INT_MIN},
        {std::numeric_limits<float>::infinity(), INT_MAX},
        {-std::numeric_limits<float>::infinity(), INT_MIN},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, SaturatedInt(c.in)) << c.in;
}
