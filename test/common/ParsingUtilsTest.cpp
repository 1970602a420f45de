/*
 * Checks the character classes, the skipping of blanks and lines and the token matching that text
 * parsers build on, mostly through tables of inputs with the expected stop offset. The functions
 * move a cursor through text that ends in a NUL, and the tests compare the cursor's address
 * afterwards, which shows how far a call went and that a failed match left it in place. The NUL
 * counts as a line end and as a separator, but the cursor must stop on it and not pass it. Where a
 * read beyond the end is the risk, the text is a heap copy of exact size, so the address sanitizer
 * can see it.
 */
#include "common/ParsingUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace Vorlix;

namespace {

// A heap copy of `text` sized exactly (NUL included), so that a read past the
// NUL is caught by the address sanitizer.
std::unique_ptr<char[]> ExactCopy(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    std::unique_ptr<char[]> copy(new char[size]);
    // The size includes the NUL, so the copy is terminated and the NUL is the last byte of the
    // buffer.
    std::memcpy(copy.get(), text, size);
    return copy;
}

} // namespace

TEST(ParsingUtilsTest, CharacterClasses) {
    struct Case {
        char c;
        bool space, lineEnd, spaceOrNewLine;
    };
    // IsSpace takes blank and tab, IsLineEnd takes both line break characters and the NUL, and
    // IsSpaceOrNewLine takes all of these. Vertical tab and form feed belong to none of them,
    // unlike with isspace from the C library.
    const Case cases[] = {
        {' ', true, false, true},   {'\t', true, false, true}, {'\r', false, true, true},
        {'\n', false, true, true},  {'\0', false, true, true}, {'a', false, false, false},
        {'\v', false, false, false}, {'\f', false, false, false},
    };
    for (const Case& c : cases) {
        // Printed as a number, since most of these characters cannot be read in a failure message.
        SCOPED_TRACE(static_cast<int>(c.c));
        EXPECT_EQ(c.space, IsSpace(c.c));
        EXPECT_EQ(c.lineEnd, IsLineEnd(c.c));
        EXPECT_EQ(c.spaceOrNewLine, IsSpaceOrNewLine(c.c));
    }
}

// Every byte, as char and as unsigned char: only ASCII letters and digits
// count, whatever the sign of the byte.
TEST(ParsingUtilsTest, AsciiClassesOfEveryByte) {
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string lowerHex = "0123456789abcdef", upperHex = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        // Bytes from 128 on become negative where char is signed, so a class that uses the value
        // as a table index or compares it carelessly would show here.
        const char c = static_cast<char>(b);
        const unsigned char u = static_cast<unsigned char>(b);
        const bool digit = b >= '0' && b <= '9';
        const bool letter = b != 0 && letters.find(c) != std::string::npos;
        size_t hex = b ? lowerHex.find(c) : std::string::npos;
        // The position in the string is the digit's value: 'b' and 'B' are both at 11 and must
        // both give 11, while 'g' is in neither string and gives -1.
        if (hex == std::string::npos && b) hex = upperHex.find(c);
        const int hexValue = hex == std::string::npos ? -1 : static_cast<int>(hex);
        const bool quote = c == '"' || c == '\'';
        // The NUL is not in this class, in contrast to IsSpaceOrNewLine, so a loop on
        // IsSpaceOrLineBreak stops at the end of the text.
        const bool spaceOrBreak = c == ' ' || c == '\t' || c == '\r' || c == '\n';

        EXPECT_EQ(digit, IsDigit(c));
        EXPECT_EQ(digit, IsDigit(u));
        EXPECT_EQ(letter, IsLetter(c));
        EXPECT_EQ(letter, IsLetter(u));
        EXPECT_EQ(letter || digit, IsLetterOrDigit(c));
        EXPECT_EQ(letter || digit, IsLetterOrDigit(u));
        EXPECT_EQ(hexValue, HexDigitValue(c));
        EXPECT_EQ(hexValue, HexDigitValue(u));
        EXPECT_EQ(quote, IsQuote(c));
        EXPECT_EQ(spaceOrBreak, IsSpaceOrLineBreak(c));
        EXPECT_EQ(spaceOrBreak, IsSpaceOrLineBreak(u));
    }
}

TEST(ParsingUtilsTest, SkipSpacesStopsAtTokenOrLineEnd) {
    struct Case {
        const char* text;
        std::size_t stop;
        bool token;
    };
    // The result tells whether the cursor stands on a token; a line break or the NUL gives false.
    // In \" \\r\\n\" it stops at offset 1, on the carriage return, and does not enter the next
    // line.
    const Case cases[] = {
        {"  \tx", 3, true}, {"x", 0, true},      {"   \n", 3, false},
        {" \r\n", 1, false}, {"", 0, false},     {"\t\t", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* out = nullptr;
        EXPECT_EQ(c.token, SkipSpaces(c.text, &out));
        EXPECT_EQ(c.text + c.stop, out);

        // The form with a single argument moves the cursor in place and must agree with the one
        // that writes to a separate output.
        const char* inout = c.text;
        EXPECT_EQ(c.token, SkipSpaces(&inout));
        EXPECT_EQ(c.text + c.stop, inout);
    }
}

TEST(ParsingUtilsTest, SkipSpacesAndLineEnd) {
    const char* text = " \r\n\t\n x";
    const char* p = text;
    EXPECT_TRUE(SkipSpacesAndLineEnd(&p));
    EXPECT_EQ('x', *p);

    // Nothing but blanks and breaks: the cursor ends on the NUL at offset 4, and false tells the
    // caller that no token is left.
    const char* blank = " \n\r\t";
    p = blank;
    EXPECT_FALSE(SkipSpacesAndLineEnd(&p));
    EXPECT_EQ(blank + 4, p);
}

TEST(ParsingUtilsTest, SkipLinePassesEmptyLinesOnly) {
    struct Case {
        const char* text;
        std::size_t stop;
        bool more;
    };
    // In the first case the text ends at 3, its break at 5 and the empty line's break at 7, where
    // 'd' stands. The result is false when the cursor ends on the NUL, whether or not a line break
    // came before it.
    const Case cases[] = {
        {"abc\r\n\r\ndef", 7, true},
        {"abc", 3, false},
        {"abc\n", 4, false},
        {"\n\nx", 2, true},
        {"a\n  \nb", 2, true}, // a line holding blanks is not empty
        {"", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* out = nullptr;
        EXPECT_EQ(c.more, SkipLine(c.text, &out));
        EXPECT_EQ(c.text + c.stop, out);
    }
}

TEST(ParsingUtilsTest, TokenMatchConsumesTokenAndOneSeparator) {
    const char* text = "v 1 2";
    const char* p = text;
    EXPECT_TRUE(TokenMatch(p, "v", 1));
    EXPECT_EQ('1', *p);

    // Offset 1 is the first blank, which is consumed, and offset 2 the second, which is left for
    // the caller to skip.
    const char* twoBlanks = "v  1";
    p = twoBlanks;
    EXPECT_TRUE(TokenMatch(p, "v", 1));
    EXPECT_EQ(twoBlanks + 2, p);

    // A line break is a separator too and is consumed, so after a token at the end of a line the
    // cursor is already on the next one.
    const char* newline = "end\nnext";
    p = newline;
    EXPECT_TRUE(TokenMatch(p, "end", 3));
    EXPECT_EQ('n', *p);
}

TEST(ParsingUtilsTest, TokenMatchRejectsLongerWordsAndOtherCase) {
    // In \"v-1\" the token itself matches, but '-' is no separator, so the match is refused as for
    // the longer word \"vn\". The cursor must not move in any of these cases.
    const char* const texts[] = {"vn 1", "V 1", "u 1", "", "v-1"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const char* p = text;
        EXPECT_FALSE(TokenMatch(p, "v", 1));
        EXPECT_EQ(text, p);
    }
}

TEST(ParsingUtilsTest, TokenMatchStaysOnTerminatingNul) {
    auto buffer = ExactCopy("v");
    const char* p = buffer.get();
    EXPECT_TRUE(TokenMatch(p, "v", 1));
    // The cursor passes the token but not the NUL behind it; consuming that as the separator would
    // put it outside the buffer.
    EXPECT_EQ(buffer.get() + 1, p);
    EXPECT_EQ('\0', *p);

    // Non-const buffers take the same path.
    char* q = buffer.get();
    EXPECT_TRUE(TokenMatch(q, "v", 1));
    EXPECT_EQ(buffer.get() + 1, q);
}

TEST(ParsingUtilsTest, TokenMatchNeverReadsPastTheBuffer) {
    // The buffer ends inside the token, or token and buffer end together
    // before `len`: no match, and nothing beyond the NUL is touched.
    auto shortBuffer = ExactCopy("ver");
    const char* p = shortBuffer.get();
    EXPECT_FALSE(TokenMatch(p, "vertex", 6));
    EXPECT_FALSE(TokenMatchI(p, "VERTEX", 6));
    EXPECT_EQ(shortBuffer.get(), p);

    // Both texts are a lone NUL and so are equal at offset 0. A comparison that stops at a
    // difference alone would go on to offset 1, outside the buffer.
    auto empty = ExactCopy("");
    p = empty.get();
    EXPECT_FALSE(TokenMatch(p, "", 4));
    EXPECT_FALSE(TokenMatchI(p, "", 4));
    EXPECT_EQ(empty.get(), p);
}

TEST(ParsingUtilsTest, TokenMatchIIgnoresAsciiCase) {
    const char* text = "VeRtEx 1";
    const char* p = text;
    EXPECT_TRUE(TokenMatchI(p, "vertex", 6));
    EXPECT_EQ('1', *p);

    p = text;
    EXPECT_FALSE(TokenMatchI(p, "vertices", 8));
    // The four letters match without regard to case, but the next character is 'E' and not a
    // separator.
    EXPECT_FALSE(TokenMatchI(p, "vert", 4)); // longer word
    EXPECT_EQ(text, p);

    // '@' and '`' sit next to the letters but are not their cases.
    const char* at = "@ x";
    p = at;
    EXPECT_FALSE(TokenMatchI(p, "`", 1));
}

TEST(ParsingUtilsTest, TokenMatchIWithZeroLengthTestsSeparatorOnly) {
    // With length 0 the token's text plays no part. A separator is consumed, any other character
    // refuses the match, and the NUL matches without the cursor moving.
    const char* blank = " x";
    const char* p = blank;
    EXPECT_TRUE(TokenMatchI(p, "anything", 0));
    EXPECT_EQ(blank + 1, p);

    const char* word = "x";
    p = word;
    EXPECT_FALSE(TokenMatchI(p, "", 0));
    EXPECT_EQ(word, p);

    const char* end = "";
    p = end;
    EXPECT_TRUE(TokenMatchI(p, "", 0));
    EXPECT_EQ(end, p);
}

TEST(AsciiCaseTest, StartsWithNoCaseFoldsOnlyAsciiLetters) {
    // An empty prefix starts any text, even an empty one, while a text shorter than the prefix
    // does not match. What follows the prefix does not matter, so \"nan(1)\" starts with \"NAN\";
    // there is no separator check as in TokenMatchI.
    const struct {
        const char* text;
        const char* prefix;
        bool starts;
    } cases[] = {
        {"NaN", "nan", true},         {"nan(1)", "NAN", true},  {"Infinity", "inf", true},
        {"endsolid x", "endsolid", true}, {"multiply", "MULTIPLY", true}, {"abc", "", true},
        {"", "", true},               {"in", "inf", false},     {"", "a", false},
        {"SUBTRACT", "SUBTRACTS", false}, {"ADX", "ADD", false},
        // Bytes 0x20 apart that are no letters, and Latin-1 letters, stay as they are.
        {"[", "{", false},            {"@", "`", false},        {"\xc3", "\xe3", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.starts, Ascii::StartsWithNoCase(c.text, c.prefix)) << c.text << " / " << c.prefix;
    }
}

TEST(AsciiCaseTest, StartsWithNoCaseStopsAtTheTextsNul) {
    // The NUL at offset 2 meets the 'f' of the longer prefix and ends the comparison. A prefix as
    // long as the whole text still matches.
    const std::unique_ptr<char[]> text = ExactCopy("In");
    EXPECT_FALSE(Ascii::StartsWithNoCase(text.get(), "infinity"));
    EXPECT_TRUE(Ascii::StartsWithNoCase(text.get(), "IN"));
}

TEST(ParsingUtilsTest, WordEndAndSkipToLineEndStopAtTheirSeparators) {
    struct Case {
        const char* text;
        std::size_t wordEnd;
        std::size_t lineEnd;
    };
    // A word ends at a blank, a tab, a line break or the NUL, while the way to the line end passes
    // blanks and tabs: 4 and 9 in the first case. A leading blank gives an empty word, since
    // WordEnd skips nothing first.
    const Case cases[] = {
        {"word rest\n", 4, 9},
        {"word\ttab", 4, 8},
        {"word\r\nnext", 4, 4},
        {"word\nnext", 4, 4},
        {"word", 4, 4},
        {" lead", 0, 5},
        {"\nx", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::unique_ptr<char[]> text = ExactCopy(c.text);
        const char* start = text.get();
        EXPECT_EQ(start + c.wordEnd, WordEnd(start));
        const char* p = start;
        // Moves the cursor onto the line end and not past it, so for \"\\r\\n\" it rests on the
        // carriage return.
        SkipToLineEnd(p);
        EXPECT_EQ(start + c.lineEnd, p);
    }
}
