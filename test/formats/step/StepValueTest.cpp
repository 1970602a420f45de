// EXPRESS literals, typed values, string escapes and parse errors.
#include "StepToySchema.h"

#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

using namespace VorlixTest::Step;

namespace {

// A value in a compact text form: i:1 r:2.5 s:a e:T #7 $ * (..,..).
std::string Describe(const X::DataType& value) {
    // ToPtr gives null for any other class, so the tests run one after the other until one fits.
    // Lists call this function again for their elements, which makes nesting visible in the
    // result.
    if (const auto* list = value.ToPtr<X::LIST>()) {
        std::string out = "(";
        for (size_t i = 0; i < list->GetSize(); ++i) {
            out += (i ? "," : "") + Describe(*(*list)[i]);
        }
        return out + ")";
    }
    if (const auto* e = value.ToPtr<X::ENUMERATION>()) return "e:" + e->Get();
    if (const auto* s = value.ToPtr<X::STRING>()) return "s:" + s->Get();
    if (const auto* n = value.ToPtr<X::INTEGER>()) return "i:" + std::to_string(n->Get());
    if (const auto* r = value.ToPtr<X::REAL>()) {
        char buffer[64];
        // Seventeen significant digits tell any two doubles apart. That is why 1.5E-2 is expected
        // as 0.014999999999999999: the parser's result is not the double nearest to 0.015, and a
        // shorter format would hide it.
        std::snprintf(buffer, sizeof(buffer), "r:%.17g", r->Get());
        return buffer;
    }
    if (const auto* ref = value.ToPtr<X::ENTITY>()) return "#" + std::to_string(ref->Get());
    if (value.ToPtr<X::UNSET>()) return "$";
    if (value.ToPtr<X::ISDERIVED>()) return "*";
    return "?";
}

struct ParseCase {
    const char* text;
    const char* value;
    const char* rest; // what follows the value
};

TEST(StepValues, LiteralsParseToTheirValueClasses) {
    // Some limits the table fixes: integers above the signed range wrap, so 18446744073709551615
    // becomes -1; decimals after the fifteenth are read but ignored; a comma before the closing
    // bracket is accepted. Blanks before a value are skipped and those after it are left for the
    // caller.
    const ParseCase cases[] = {
        {"( 1 , 2.5 , 'a' , .T. , #7 , $ , * , ( ) )", "(i:1,r:2.5,s:a,e:T,#7,$,*,())", ""},
        {"0.", "r:0", ""},
        {"-3.", "r:-3", ""},
        {"1.E3", "r:1000", ""},
        {"1.5E-2", "r:0.014999999999999999", ""},
        {"-0.25e+1", "r:-2.5", ""},
        {"1.12345678901234567890", "r:1.123456789012345", ""},
        {"+4", "i:4", ""},
        {"-12,", "i:-12", ","},
        {"9223372036854775808", "i:-9223372036854775808", ""},
        {"18446744073709551615", "i:-1", ""},
        {"12abc", "i:12", "abc"},
        {"'It''s'", "s:It's", ""},
        {"''", "s:", ""},
        {"''''", "s:'", ""},
        {"'a,b);c'", "s:a,b);c", ""},
        {"..", "e:", ""},
        {".NOTDEFINED.)", "e:NOTDEFINED", ")"},
        {"#0", "#0", ""},
        {"(1,)", "(i:1)", ""},
        {"((1,2),((3)),'x')", "((i:1,i:2),((i:3)),s:x)", ""},
        {"\t$ )", "$", " )"},
    };
    for (const ParseCase& c : cases) {
        const char* cursor = c.text;
        const auto value = X::DataType::Parse(cursor);
        EXPECT_EQ(c.value, Describe(*value)) << c.text;
        // Parse moves the cursor just past the value. Lists rely on this to find the comma or
        // bracket that follows an element.
        EXPECT_STREQ(c.rest, cursor) << c.text;
    }
}

TEST(StepValues, TypedValuesUnwrapOnlyWithASchemaThatKnowsTheName) {
    const auto schema = MakeToySchema();
    // The name and its brackets disappear and the inner value takes their place. For TOYPOINT that
    // value is itself a list, so one pair of brackets remains. The schema is also passed on to
    // list elements.
    const ParseCase cases[] = {
        {"TOYLENGTH(2.5)", "r:2.5", ""},
        {"ToyLabel ('x'),", "s:x", ","},
        {"(TOYLABEL('a'),TOYLENGTH(1.),3)", "(s:a,r:1,i:3)", ""},
        {"TOYPOINT((1.,2.))", "(r:1,r:2)", ""},
        {"(TOYLABEL( 'x' ),2)", "(s:x,i:2)", ""},
    };
    for (const ParseCase& c : cases) {
        const char* cursor = c.text;
        EXPECT_EQ(c.value, Describe(*X::DataType::Parse(cursor, kNone, schema.get()))) << c.text;
        EXPECT_STREQ(c.rest, cursor) << c.text;
    }

    // Unknown names, a missing schema and a typed value inside a typed value
    // (read without the schema) are read as numbers.
    const std::pair<const char*, const X::ConversionSchema*> numbers[] = {
        {"IFCUNKNOWN(1)", schema.get()}, {"TOYLENGTH(2.5)", nullptr}, {"TOYLABEL(TOYLENGTH(4.))", schema.get()}};
    for (const auto& n : numbers) {
        const char* cursor = n.first;
        try {
            X::DataType::Parse(cursor, kNone, n.second);
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find("cannot be converted into a value"));
        }
    }
}

// With asList the text goes to LIST::Parse, which insists on an opening bracket; DataType::Parse
// would read "1,2)" as the integer 1 and stop. A line of kNone leaves the "(line N)" prefix out of
// the message.
struct ErrorCase {
    const char* text;
    bool asList;
    uint64_t line;
    const char* message;
};

TEST(StepValues, MalformedLiteralsThrowSyntaxErrors) {
    // In "('it''" the doubled quote stands for one quote inside the string, so the string is still
    // open at the end. "(12abc)" fails although "12abc" alone parses: the integer stops before the
    // 'a', and the list then misses its comma or bracket. The message for "(1," carries no line
    // even when one is given.
    const ErrorCase cases[] = {
        {"(,1)", true, kNone, "unexpected token, expected parameter"},
        {"", false, 4, "(line 4) unexpected token, expected parameter"},
        {"\n", false, kNone, "unexpected token, expected parameter"},
        {".ABC", false, 3, "(line 3) enum not closed"},
        {"'abc", false, kNone, "string literal not closed"},
        {"('it''", true, 2, "(line 2) string literal not closed"},
        {"\"0FF\"", false, kNone, "binary data not supported yet"},
        {"1,2)", true, 9, "(line 9) unexpected token, expected '(' token at beginning of list"},
        {"(1,", true, 9, "unexpected end of line while reading list"},
        {"(1,2", true, 9, "(line 9) unexpected token, expected ',' or ')' token after list element"},
        {"(1 2)", true, 5, "(line 5) unexpected token, expected ',' or ')' token after list element"},
        {"(12abc)", true, kNone, "unexpected token, expected ',' or ')' token after list element"},
    };
    for (const ErrorCase& c : cases) {
        const char* cursor = c.text;
        try {
            if (c.asList) {
                X::LIST::Parse(cursor, c.line);
            } else {
                X::DataType::Parse(cursor, c.line);
            }
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const SyntaxError& e) {
            EXPECT_STREQ(c.message, e.what()) << c.text;
        }
    }
}

TEST(StepValues, MalformedNumbersThrowTheNumberParsersErrors) {
    // These are standard exceptions and not SyntaxError, so code that catches only STEP errors
    // does not see them.
    for (const char* text : {"#", "(#x)", "1.5E", "-", "1.e+"}) {
        const char* cursor = text;
        EXPECT_THROW(X::DataType::Parse(cursor), std::invalid_argument) << text;
    }
    // Above 18446744073709551615, the largest unsigned 64-bit value, a number no longer wraps but
    // throws.
    const char* cursor = "99999999999999999999";
    try {
        X::DataType::Parse(cursor);
        ADD_FAILURE() << "no error";
    } catch (const std::overflow_error& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("into a value resulted in overflow."));
    }
    // A reference ends at the first character that is not a digit, and the rest is left unread.
    cursor = "#12x";
    EXPECT_EQ("#12", Describe(*X::DataType::Parse(cursor)));
    cursor = "(#)";
    try {
        X::DataType::Parse(cursor);
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        // The message quotes the text from the place where digits were expected, here just the
        // closing bracket.
        EXPECT_STREQ("The string \")\" cannot be converted into a value.", e.what());
    }
}

TEST(StepValues, NestingDepthIsCapped) {
    const auto schema = MakeToySchema();
    // Builds a single 1 inside the given number of brackets, so nested(2, "(", ")") is "((1))".
    const auto nested = [](size_t depth, const std::string& open, const std::string& close) {
        std::string text;
        for (size_t i = 0; i < depth; ++i) text += open;
        text += "1";
        for (size_t i = 0; i < depth; ++i) text += close;
        return text;
    };
    // Real files nest a few levels.
    std::string ok = nested(255, "(", ")");
    const char* cursor = ok.c_str();
    EXPECT_NO_THROW(X::LIST::Parse(cursor));

    // The parser calls itself for nested lists, so 100000 levels without a cap could exhaust the
    // stack. The second text checks that a list inside a typed value is capped too.
    for (const std::string& deep : {nested(100000, "(", ")"), "TOYLABEL(" + nested(100000, "(", ")") + ")",
                                    nested(256, "(", ")")}) {
        cursor = deep.c_str();
        try {
            X::DataType::Parse(cursor, 6, schema.get());
            ADD_FAILURE() << "no error";
        } catch (const SyntaxError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find("nested deeper than 256 levels"))
                << e.what();
        }
    }
}

// The field decoded is the text expected afterwards, also when ok is false: the failed sequence
// and what follows it then stay as they were.
struct EscapeCase {
    const char* raw;
    const char* decoded;
    bool ok;
};

TEST(StepValues, StringEscapesDecodeToUTF8) {
    const EscapeCase cases[] = {
        {"plain", "plain", true},
        {"\\X\\E9t\\X\\E9", "\xC3\x88t\xC3\x88", true},     // Mac OS Roman 0xE9 is U+00C8
        {"\\X\\41\\X\\a5", "A\xE2\x80\xA2", true},         // lower-case hex digits
        {"\\S\\i", "\xC3\xA9", true},                       // U+0080 + 'i'
        {"\\S\\\xE9", "i", true},                           // outside the range: one byte
        {"\\X2\\00E9\\X0\\", "\xC3\xA9", true},
        {"a\\X4\\000000E9\\X0\\b", "a\xC3\xA9" "b", true},
        {"\\X2\\00E900C8\\X0\\!", "\xC3\xA9\xC3\x88!", true},
        {"\\X2\\D83DDE00\\X0\\", "\xF0\x9F\x98\x80", true}, // surrogate pair
        {"x\\X2\\\\X0\\y", "xy", true},                     // empty sequence removed
        {"\\X2abc", "\\X2abc", true},                       // no backslash after the digit
        {"\\\\", "\\\\", true},
        {"\\X\\1F", "\\X\\1F", false},
        {"ab\\S\\i\\X\\1Fcd", "ab\xC3\xA9\\X\\1Fcd", false}, // decoded up to the bad sequence
        {"x\\X2\\00E\\X0\\", "x\\X2\\00E\\X0\\", false},      // not a multiple of 4 digits
        {"\\X4\\000000E\\X0\\", "\\X4\\000000E\\X0\\", false},
        {"\\X2\\00E9", "\\X2\\00E9", false},                 // no terminator
        {"\\X3\\00\\X0\\", "\\X3\\00\\X0\\", false},
        {"\\X4\\00110000\\X0\\", "\\X4\\00110000\\X0\\", false}, // beyond U+10FFFF
    };
    for (const EscapeCase& c : cases) {
        // StringToUTF8 rewrites its argument in place, so it needs a copy of the raw text.
        std::string text = c.raw;
        EXPECT_EQ(c.ok, StringToUTF8(text)) << c.raw;
        EXPECT_EQ(std::string(c.decoded), text) << c.raw;
    }
    // Kept out of the table because the result is a null character, at which a const char* would
    // end. The expected string is built from a count for the same reason.
    std::string del = "\\X\\7F";
    EXPECT_TRUE(StringToUTF8(del));
    EXPECT_EQ(std::string(1, '\0'), del);
}

TEST(StepValues, UndecodableEscapesLogAnErrorAndKeepThePartlyDecodedText) {
    VorlixTest::ScopedTestLogger log;
    const char* cursor = "'\\S\\i\\X\\1F'";
    const auto value = X::DataType::Parse(cursor);
    EXPECT_EQ("s:\xC3\xA9\\X\\1F", Describe(*value));
    EXPECT_EQ(1u, log.record().count("an error occurred reading escape sequences in ASCII text"));
}

} // namespace
