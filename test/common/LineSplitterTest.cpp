/*
 * Checks the line splitter and the comment remover on short in-memory texts. For the splitter, a
 * text is wrapped in a stream reader, the splitter pulls one line at a time from it, and the tests
 * compare the line, its zero-based index and its tokens. Splitter and reader are tied together:
 * the splitter works on the caller's reader and starts at its current position, so the reader is
 * declared first and outlives it. The comment remover needs no reader; it overwrites a
 * NUL-terminated buffer in place and keeps its length.
 */
#include "common/LineSplitter.h"
#include "common/RemoveComments.h"

#include "core/MemoryIOSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vorlix;

namespace {

// The size is passed along with the pointer, so the text may contain NUL bytes, as the header in
// StartsAtReaderPosition does.
std::unique_ptr<LittleEndianStreamReader> ReaderOver(const std::string& text) {
    return std::unique_ptr<LittleEndianStreamReader>(new LittleEndianStreamReader(
        new MemoryIOStream(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
}

// Text and index are compared together, so a right line under a wrong number fails too.
struct Line {
    std::string text;
    size_t index;
    bool operator==(const Line& o) const { return text == o.text && index == o.index; }
};

// Lets a failed comparison print its lines readably, for example [1] 'b'.
std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << '[' << l.index << "] '" << l.text << "'";
}

// Every line the splitter yields, read as a reader does: loop while it converts
// to true, then take the last line.
std::vector<Line> AllLines(const std::string& text, bool skipEmptyLines, bool trim) {
    auto reader = ReaderOver(text);
    LineSplitter splitter(*reader, skipEmptyLines, trim);
    std::vector<Line> lines;
    for (;;) {
        // The line is stored before the end test because the splitter already converts to false
        // while its last line is current. For "x" it is false from the start, yet "x" still has to
        // be collected.
        lines.push_back({*splitter, splitter.line_index()});
        if (!splitter) break;
        ++splitter;
    }
    return lines;
}

// Advances once and gives the message of the logic_error, or an empty string if nothing was
// thrown. Exceptions of other types pass through and fail the calling test.
std::string LogicErrorOf(LineSplitter& s) {
    try {
        ++s;
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(LineSplitterTest, Lines) {
    struct Case {
        const char* name;
        std::string text;
        bool skipEmptyLines, trim;
        // Expected texts in order; the position in this list is also the expected line index.
        std::vector<std::string> lines;
    };
    // CR LF counts as one line end, while a lone CR or LF counts as one each: "a\r\r\nb" ends "a"
    // at the first CR and an empty line at the CR LF. A line end at the very end opens no further
    // line. The first line is exempt from skipping and trimming, so "\n" gives one empty line even
    // with skipping on. With skipping on, leading spaces disappear but a leading tab stays.
    const Case cases[] = {
        {"CR LF pairs and blank lines dropped", "a\r\n\r\n  b\n", true, true, {"a", "b"}},
        {"empty line kept", "a\r\n\r\n  b\n", false, true, {"a", "", "b"}},
        {"lone CR ends a line", "a\rb\rc", false, true, {"a", "b", "c"}},
        {"lone CR ends a line, skipping", "a\rb", true, true, {"a", "b"}},
        {"LF CR is two line ends", "a\n\rb", false, false, {"a", "", "b"}},
        {"CR CR LF is two line ends", "a\r\r\nb", false, false, {"a", "", "b"}},
        {"lines of spaces dropped", "a\n   \n \n b", true, true, {"a", "b"}},
        {"leading tab survives skipping", "a\n\tb", true, true, {"a", "\tb"}},
        {"leading tab trimmed", "a\n\t b", false, true, {"a", "b"}},
        {"nothing trimmed", "a\n \tb\n\n", false, false, {"a", " \tb", ""}},
        {"trailing blanks kept", "a  \nb\t\n", true, true, {"a  ", "b\t"}},
        {"first line is not trimmed", "  a\nb", true, true, {"  a", "b"}},
        {"last line without line end", "first\nlast", true, true, {"first", "last"}},
        {"single character last line", "a\nb", true, true, {"a", "b"}},
        {"single line", "x", true, true, {"x"}},
        {"only a line end", "\n", true, true, {""}},
        {"empty lines at the end", "a\n\n\n", false, true, {"a", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Line> expected;
        // Dropped lines take no number: in the first case "b" has index 1, although a blank line
        // stood before it.
        for (size_t i = 0; i < c.lines.size(); ++i) expected.push_back({c.lines[i], i});
        EXPECT_EQ(AllLines(c.text, c.skipEmptyLines, c.trim), expected);
    }
}

TEST(LineSplitterTest, AdvancingPastTheEndThrows) {
    // The last line ends without a line end, with one, or is the only line; the error must be the
    // same for each.
    for (const char* text : {"a\nb", "a\nb\n", "z"}) {
        SCOPED_TRACE(text);
        auto reader = ReaderOver(text);
        LineSplitter s(*reader);
        while (s) ++s;
        EXPECT_EQ(LogicErrorOf(s), "End of file, no more lines to be retrieved.");
    }
}

TEST(LineSplitterTest, HoldLine) {
    auto reader = ReaderOver("one\ntwo\nthree\n");
    LineSplitter s(*reader);
    ++s;
    // Holding makes the next advance stay on "two" with index 1; the advance after that moves on
    // as usual, so a hold lasts for one step.
    s.hold_line();
    ++s;
    EXPECT_EQ(*s, "two");
    EXPECT_EQ(s.line_index(), 1u);
    ++s;
    EXPECT_EQ(*s, "three");
    EXPECT_EQ(s.line_index(), 2u);
}

TEST(LineSplitterTest, StartsAtReaderPosition) {
    auto reader = ReaderOver(std::string("HEADER\0\0line 1\nline 2", 21));
    reader->IncPtr(8);
    LineSplitter s(*reader);
    // The first line is available without an advance, and numbering starts at 0 there, not at the
    // start of the stream.
    EXPECT_EQ(*s, "line 1");
    EXPECT_EQ(s.line_index(), 0u);
    EXPECT_EQ(&s.get_stream(), reader.get());
    ++s;
    EXPECT_EQ(s->c_str(), std::string("line 2"));
}

TEST(LineSplitterTest, ReadLimitIsHonoured) {
    auto reader = ReaderOver("abc\ndefgh\n");
    // The limit falls inside the second line: "abc\n" takes offsets 0 to 3, "de" takes 4 and 5,
    // and the next byte would be at offset 6.
    reader->SetReadLimit(6);
    LineSplitter s(*reader);
    EXPECT_EQ(*s, "abc");
    EXPECT_TRUE(static_cast<bool>(s)) << "bytes remain behind the limit";
    try {
        // Reaching the limit in the middle of a line throws; the cut-off "de" is not handed out as
        // a line.
        ++s;
        FAIL() << "no exception";
    } catch (const DeadlyImportError& e) {
        EXPECT_STREQ(e.what(), "End of file or stream limit was reached at offset 6: 1 byte asked, 0 left");
    }
}

TEST(LineSplitterTest, Tokens) {
    auto reader = ReaderOver("PolH V0.08 Id 1\n \t a\t\tb  \nx");
    LineSplitter s(*reader);
    EXPECT_STREQ(s[0], "PolH V0.08 Id 1");
    // A token pointer runs on to the end of the line instead of stopping after its own word, so
    // callers must find the end of the token themselves.
    EXPECT_STREQ(s[2], "Id 1");
    EXPECT_STREQ(s[3], "1");
    EXPECT_TRUE(s.match_start("PolH "));
    EXPECT_TRUE(s.match_start(""));
    // A prefix longer than the line has to give false, even though the whole line matches its
    // beginning.
    EXPECT_FALSE(s.match_start("PolH V0.08 Id 1 and more"));
    EXPECT_FALSE(s.match_start("Pol h"));
    try {
        // The line has four tokens, 0 to 3, so 4 is the first index out of range.
        s[4];
        FAIL() << "no exception";
    } catch (const std::range_error& e) {
        EXPECT_STREQ(e.what(), "Token index out of range, EOL reached");
    }

    // Leading blanks before token 0 and runs of blanks between tokens; trailing
    // blanks make the end of the line a last, empty token.
    ++s;
    EXPECT_EQ(*s, "\t a\t\tb  ");
    EXPECT_STREQ(s[0], "a\t\tb  ");
    EXPECT_STREQ(s[1], "b  ");
    EXPECT_STREQ(s[2], "");
    EXPECT_THROW(s[3], std::range_error);
}

TEST(LineSplitterTest, TokensOfAnEmptyLine) {
    auto reader = ReaderOver("\n\nx");
    LineSplitter s(*reader, false, true);
    EXPECT_EQ(*s, "");
    // An empty line still has a token 0, which is empty; only index 1 and up are out of range.
    EXPECT_STREQ(s[0], "");
    EXPECT_THROW(s[1], std::range_error);
}

// Each case runs on an exactly sized heap copy, so a read past the NUL is caught
// by the address sanitizer. A null end marker selects the line form.
TEST(CommentRemoverTest, Cases) {
    struct Case {
        const char* name;
        const char* start;
        const char* end;
        char replacement;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"end of line", "//", nullptr, ' ', "x = 1; // note", "x = 1;        "},
        {"line ends kept", "//", nullptr, ' ', "a // x\r\nb//y\nc", "a     \r\nb   \nc"},
        {"whole lines", "//", nullptr, ' ', "//\n//x", "  \n   "},
        {"marker at the very end", "//", nullptr, ' ', "abc//", "abc  "},
        {"single slash", "//", nullptr, ' ', "a / b", "a / b"},
        {"inside double quotes", "//", nullptr, ' ', "s = \"a // b\";", "s = \"a // b\";"},
        {"after quoted text", "//", nullptr, ' ', "s = \"//\"; // c", "s = \"//\";     "},
        {"inside single quotes", "//", nullptr, ' ', "'//' x", "'//' x"},
        {"either quote closes", "//", nullptr, ' ', "'a\" // b", "'a\"     "},
        {"unclosed quote", "//", nullptr, ' ', "\"abc // d", "\"abc // d"},
        {"quote inside a comment", "//", nullptr, ' ', "a // \"b\nc // d", "a      \nc     "},
        {"other marker and replacement", "#", nullptr, '_', "v 1 # c\n", "v 1 ___\n"},
        {"empty marker", "", nullptr, ' ', "abc", "abc"},

        {"whole comment", "/*", "*/", ' ', "/* a */", "       "},
        {"spans lines", "/*", "*/", ' ', "x /* a\r\nb */ y", "x            y"},
        {"two comments", "/*", "*/", ' ', "/**/a/*b*/", "    a     "},
        {"unclosed", "/*", "*/", ' ', "a /* b\nc", "a       "},
        {"end marker overlaps start", "/*", "*/", ' ', "/*/x", "   x"},
        {"start marker inside quotes", "/*", "*/", ' ', "\"/*\" x", "\"/*\" x"},
        {"quote inside a comment", "/*", "*/", ' ', "/* \" */ x", "        x"},
        {"lone end marker", "/*", "*/", ' ', "a */ b", "a */ b"},
        {"other markers and replacement", "{-", "-}", '.', "a{-b-}c", "a.....c"},
        {"empty end marker", "/*", "", ' ', "a/*b*/", "a/*b*/"},
        {"empty start marker", "", "*/", ' ', "a/*b*/", "a/*b*/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t size = std::strlen(c.in) + 1;
        std::unique_ptr<char[]> buf(new char[size]);
        std::memcpy(buf.get(), c.in, size);
        if (c.end) {
            CommentRemover::RemoveMultiLineComments(c.start, c.end, buf.get(), c.replacement);
        } else {
            CommentRemover::RemoveLineComments(c.start, buf.get(), c.replacement);
        }
        // Comparing by length instead of up to the first NUL also catches a NUL written into the
        // middle of the text.
        EXPECT_EQ(std::string(buf.get(), size - 1), c.out);
    }
}
