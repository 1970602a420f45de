// File recognition and text loading helpers of the reader frame.
#include <vorlix/BaseImporter.h>

#include "core/DefaultIOSystem.h"
#include "core/MemoryIOSystem.h"
#include "support/BinaryWriter.h"
#include "support/TestFiles.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorlix;

namespace {
// Checks the static helpers of the importer base class: recognising a file by extension, by header
// text or by magic bytes, and turning raw file bytes into text. The small builders here make the
// byte vectors that ConvertToUTF8 rewrites in place and encode UTF-16 input in either byte order.
// Tests that look into files write them to the temp directory first and read them back through
// DefaultIOSystem, while the buffer test reads from memory. Where a helper logs its finding, a
// ScopedTestLogger is set up before the call to record the message.
std::vector<char> Bytes(const std::string& s) {
    return std::vector<char>(s.begin(), s.end());
}
// Copies by range, so zero bytes inside the data are kept and no terminator is needed.
std::string Str(const std::vector<char>& v) {
    return std::string(v.begin(), v.end());
}
std::string Utf16LE(const std::u16string& s, bool bom) {
    std::string out;
    // U+FEFF written low byte first; these two bytes tell a reader both the encoding and the byte
    // order.
    if (bom) out += "\xFF\xFE";
    for (char16_t c : s) VorlixTest::PutU16(out, c);
    return out;
}
std::string Utf16BE(const std::u16string& s) {
    // The same mark with its high byte first, which is all that separates this input from the
    // little-endian form.
    std::string out = "\xFE\xFF";
    for (char16_t c : s) VorlixTest::PutU16BE(out, c);
    return out;
}
} // namespace

TEST(BaseImporter, GetExtensionAndSimpleCheck) {
    EXPECT_EQ("obj", BaseImporter::GetExtension("model.OBJ"));
    EXPECT_EQ("", BaseImporter::GetExtension("model"));
    // Only the text after the last dot counts.
    EXPECT_EQ("c", BaseImporter::GetExtension("a.b.c"));
    // The search for the last dot does not stop at a path separator, so a dot in a directory name
    // gives a result that spans the slash.
    EXPECT_EQ("old/cube", BaseImporter::GetExtension("models.old/cube"));

    EXPECT_TRUE(BaseImporter::SimpleExtensionCheck("x.Ply", "ply"));
    // A name without a dot has an empty extension, even when the whole name equals the one asked
    // for.
    EXPECT_FALSE(BaseImporter::SimpleExtensionCheck("ply", "ply"));
    EXPECT_TRUE(BaseImporter::SimpleExtensionCheck("x.b", "a", "b"));
    // A null in the middle is passed over and does not end the list: "c" after it still matches.
    EXPECT_TRUE(BaseImporter::SimpleExtensionCheck("x.c", "a", nullptr, "c"));
    EXPECT_FALSE(BaseImporter::SimpleExtensionCheck("x.d", "a", "b", "c"));
}

TEST(BaseImporter, SearchFileHeaderForToken) {
    DefaultIOSystem io;
    // Matching ignores case in both directions, as "SOLID" against "solid" shows, and the UTF-16
    // row expects a hit although a zero byte follows each letter on disk.
    struct Case {
        const char* name;
        std::string content;
        const char* token;
        // Limits how much of the file is searched: in far.txt the token starts at byte 300, past
        // the limit of 200.
        unsigned int maxBytes;
        // When set, the token must stand at the start of a line, so the single blank before
        // HIERARCHY in hier2.bvh is enough to refuse it.
        bool lineStart;
        bool expect;
    } cases[] = {
        {"solid.stl", "SOLID cube\n", "solid", 200, false, true},
        {"md5.txt", "MD5Version 10\n", "MD5Version", 200, false, true},
        {"hier1.bvh", "junk\nHIERARCHY\n", "hierarchy", 200, true, true},
        {"hier2.bvh", " HIERARCHY\n", "hierarchy", 200, true, false},
        {"hier3.bvh", " hierarchy\nhierarchy\n", "hierarchy", 200, true, false}, // only the first occurrence counts
        {"mid.txt", "abc hierarchy\n", "hierarchy", 200, false, true},
        {"utf16.txt", Utf16LE(u"solid x", true), "solid", 200, false, true},
        {"far.txt", std::string(300, 'x') + "solid", "solid", 200, false, false},
        {"empty.txt", "", "solid", 200, false, false},
    };
    for (const Case& c : cases) {
        const std::string path = VorlixTest::WriteTempFile(c.name, c.content);
        // The helper takes an array and a count, so the one token of the row is wrapped in an
        // array of length 1.
        const char* tokens[] = {c.token};
        EXPECT_EQ(c.expect, BaseImporter::SearchFileHeaderForToken(&io, path, tokens, 1, c.maxBytes, c.lineStart))
            << c.name;
    }
    const char* tokens[] = {"x"};
    EXPECT_FALSE(BaseImporter::SearchFileHeaderForToken(nullptr, "a", tokens, 1));
    // A file that cannot be opened counts as no match and raises no exception.
    EXPECT_FALSE(BaseImporter::SearchFileHeaderForToken(&io, "/nonexistent/a", tokens, 1));
}

TEST(BaseImporter, CanReadByExtensionOrToken) {
    DefaultIOSystem io;
    const std::string withToken = VorlixTest::WriteTempFile("token.dat", "header\nquick3ds rest");
    // Without an extension the content decides, even when no signature check is asked for.
    const std::string noExtension = VorlixTest::WriteTempFile("token", "quick3do");
    const std::string without = VorlixTest::WriteTempFile("plain.dat", "nothing to see");
    // 300 blanks push the token behind the part of the file that is searched.
    const std::string late = VorlixTest::WriteTempFile("late.dat", std::string(300, ' ') + "quick3ds");
    // Rows such as "/no/such/model.q3s" name no existing file: a matching extension is enough, and
    // the file need not be readable.
    struct Case {
        const char* what;
        std::string file;
        bool checkSignature;
        // False passes a null file system. The content cannot be checked then, and the expected
        // answer is to claim the file.
        bool withIO;
        bool expect;
    } cases[] = {
        {"extension", "model.Q3O", false, true, true},
        {"second extension", "/no/such/model.q3s", false, true, true},
        {"other extension, no signature asked", withToken, false, true, false},
        {"other extension, token found", withToken, true, true, true},
        {"other extension, no token", without, true, true, false},
        {"token beyond the searched bytes", late, true, true, false},
        {"no extension looks into the file", noExtension, false, true, true},
        {"no io claims the file", "model.dat", true, false, true},
        {"missing file", "/no/such/model.dat", true, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expect, BaseImporter::CanReadByExtensionOrToken(c.file, c.withIO ? &io : nullptr, c.checkSignature,
                                                                    {"q3o", "q3s"}, {"quick3do", "quick3ds"}))
            << c.what;
    }
}

TEST(BaseImporter, SearchFileHeaderLogsMatch) {
    VorlixTest::ScopedTestLogger log;
    DefaultIOSystem io;
    const std::string path = VorlixTest::WriteTempFile("log.txt", "ply\nformat");
    // The first token is absent, so the hit must come from the second. The log repeats the
    // caller's spelling "PLY", not the "ply" in the file.
    const char* tokens[] = {"nope", "PLY"};
    EXPECT_TRUE(BaseImporter::SearchFileHeaderForToken(&io, path, tokens, 2));
    EXPECT_TRUE(log.record().contains("Debug, T0: Found positive match for header keyword: PLY"));
}

TEST(BaseImporter, CheckMagicToken) {
    DefaultIOSystem io;
    // The explicit length is needed because the text starts with a zero byte and would otherwise
    // end up empty.
    const std::string path = VorlixTest::WriteTempFile("magic.bin", std::string("\x00\x01\x02\x03\x04\x05", 6));
    const uint8_t fwd[] = {1, 2, 3, 4};
    const uint8_t rev[] = {4, 3, 2, 1};
    // Candidates lie back to back without separators: with a size of 4, these eight bytes hold two
    // of them.
    const uint8_t other[] = {9, 9, 9, 9, 1, 2, 3, 4};
    EXPECT_TRUE(BaseImporter::CheckMagicToken(&io, path, fwd, 1, 1, 4));
    // A candidate of four bytes also matches in reversed order, which covers files written with
    // the other endianness.
    EXPECT_TRUE(BaseImporter::CheckMagicToken(&io, path, rev, 1, 1, 4));
    EXPECT_TRUE(BaseImporter::CheckMagicToken(&io, path, other, 2, 1, 4)); // second candidate
    // At offset 0 the file holds 00 01 02 03, which equals neither byte order of the candidate.
    EXPECT_FALSE(BaseImporter::CheckMagicToken(&io, path, fwd, 1, 0, 4));
    const uint8_t two[] = {3, 2};
    // The bytes at offset 2 are 02 03, so {3, 2} can match only after a swap.
    EXPECT_TRUE(BaseImporter::CheckMagicToken(&io, path, two, 1, 2, 2));
    const uint8_t three[] = {1, 2, 3};
    EXPECT_TRUE(BaseImporter::CheckMagicToken(&io, path, three, 1, 1, 3));
    const uint8_t threeRev[] = {3, 2, 1};
    EXPECT_FALSE(BaseImporter::CheckMagicToken(&io, path, threeRev, 1, 1, 3)); // no swap for size 3
    EXPECT_FALSE(BaseImporter::CheckMagicToken(&io, path, fwd, 1, 4, 4));      // short read
    EXPECT_FALSE(BaseImporter::CheckMagicToken(nullptr, path, fwd, 1, 0, 4));
}

TEST(BaseImporter, ConvertToUTF8) {
    // Seven bytes are too few to convert and raise an error.
    std::vector<char> tiny = Bytes("1234567");
    EXPECT_THROW(BaseImporter::ConvertToUTF8(tiny), DeadlyImportError);

    // The literal is split because "a" is a hex digit and would be taken into the \xBF escape.
    // Removing the mark shortens ten bytes to seven.
    std::vector<char> bom = Bytes("\xEF\xBB\xBF" "abcdefg");
    BaseImporter::ConvertToUTF8(bom);
    EXPECT_EQ("abcdefg", Str(bom));

    std::vector<char> plain = Bytes("no mark at all");
    BaseImporter::ConvertToUTF8(plain);
    EXPECT_EQ("no mark at all", Str(plain));

    const std::u16string text = u"h\u00e9llo w\u00f6rld";
    std::vector<char> le = Bytes(Utf16LE(text, true));
    std::vector<char> be = Bytes(Utf16BE(text));
    BaseImporter::ConvertToUTF8(le);
    BaseImporter::ConvertToUTF8(be);
    EXPECT_EQ("h\xC3\xA9llo w\xC3\xB6rld", Str(le));
    EXPECT_EQ(Str(le), Str(be));

    // CJK needs 3 bytes per 2-byte unit: more than the first output estimate.
    const std::u16string cjk(40, u'\u4e2d');
    std::vector<char> c = Bytes(Utf16LE(cjk, true));
    BaseImporter::ConvertToUTF8(c);
    // 40 characters of three bytes give 120, while the input has only 82 bytes including its mark.
    ASSERT_EQ(120u, c.size());
    EXPECT_EQ("\xE4\xB8\xAD", Str(c).substr(0, 3));

    // The UTF-32 mark begins with the same FF FE as UTF-16, so the longer mark has to be
    // recognised first. The explicit length keeps its two zero bytes.
    std::string utf32 = std::string("\xFF\xFE\x00\x00", 4);
    // U+1F600 lies beyond 16 bits and takes four bytes in UTF-8.
    for (char32_t ch : std::u32string(U"ab\U0001F600")) {
        VorlixTest::PutU32(utf32, ch);
    }
    std::vector<char> u32 = Bytes(utf32);
    BaseImporter::ConvertToUTF8(u32);
    EXPECT_EQ("ab\xF0\x9F\x98\x80", Str(u32));
}

TEST(BaseImporter, ConvertToUTF8ReportsIncompleteSequence) {
    VorlixTest::ScopedTestLogger log;
    std::u16string text = u"abcd";
    text += char16_t(0xD83D); // unpaired high surrogate at the end
    std::vector<char> v = Bytes(Utf16LE(text, true));
    BaseImporter::ConvertToUTF8(v);
    // The four complete characters before the broken one are kept.
    EXPECT_EQ("abcd", Str(v));
    EXPECT_TRUE(log.record().contains("Source ends with incomplete character sequence, transformation to UTF-8 fails"));
}

TEST(BaseImporter, ConvertUTF8toISO8859_1) {
    VorlixTest::ScopedTestLogger log;
    // Split again because "b" is a hex digit. Each two-byte sequence shrinks to one byte, such as
    // C2 A9 to A9.
    std::string s = "a\xC2\xA9" "b\xC3\xA9";
    BaseImporter::ConvertUTF8toISO8859_1(s);
    EXPECT_EQ("a\xA9" "b\xE9", s);

    // E2 82 starts a three-byte sequence, which has no place in the single-byte set, so the string
    // is left as it was.
    std::string bad = "x\xE2\x82";
    BaseImporter::ConvertUTF8toISO8859_1(bad);
    EXPECT_EQ("x\xE2\x82", bad);
    EXPECT_TRUE(log.record().contains("can not be converted into ISA-8859-1."));

    // The lead byte is the last one, so there is no second byte to combine it with.
    std::string last = "x\xC3";
    BaseImporter::ConvertUTF8toISO8859_1(last);
    EXPECT_EQ("x\xC3", last);
    EXPECT_TRUE(log.record().contains("UTF8 code but only one character remaining"));
}

TEST(BaseImporter, TextFileToBuffer) {
    // Shared by all the blocks below, so the later calls start with a buffer that is already
    // filled.
    std::vector<char> out;
    {
        const uint8_t eight[] = {'1', '2', '3', '4', '5', '6', '7', '8'};
        MemoryIOStream s(eight, 8);
        BaseImporter::TextFileToBuffer(&s, out);
        // Eight bytes of content plus the appended zero.
        ASSERT_EQ(9u, out.size());
        EXPECT_EQ('\0', out.back());
    }
    {
        const uint8_t one[] = {'x'};
        MemoryIOStream s(one, 0);
        try {
            BaseImporter::TextFileToBuffer(&s, out);
            // Reached only if nothing was thrown; it fails the test and leaves it.
            FAIL();
        } catch (const DeadlyImportError& e) {
            EXPECT_STREQ("File is empty", e.what());
        }
    }
    {
        const uint8_t five[] = {'1', '2', '3', '4', '5'};
        // Five bytes are not empty but still refused, with a text of its own.
        MemoryIOStream s(five, 5);
        try {
            BaseImporter::TextFileToBuffer(&s, out);
            FAIL();
        } catch (const DeadlyImportError& e) {
            EXPECT_STREQ("File is too small", e.what());
        }
    }
}
