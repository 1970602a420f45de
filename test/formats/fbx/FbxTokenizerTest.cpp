/*
 * Feeds the text and binary tokenizers small inputs built in memory and checks the token lists and
 * exact error texts that come back. Text cases go through TextTokens, which flattens the tokens
 * into comparable structs, or TextError, which gives the message of a failed run and an empty
 * string for a successful one. Binary cases come from the FbxTest writer, or from OneRecord and
 * ArrayProp where a length or count has to be false, and go to BinaryError or straight to
 * TokenizeBinary. Expected positions are counted from the input by hand, so editing an input
 * usually means recounting them.
 */
#include "FbxTestDocs.h"
#include "FbxTestWriter.h"

#include "support/ErrorText.h"

#include <gtest/gtest.h>

using namespace Vorlix::FBX;
using VorlixTest::ErrorOf;

namespace {

// Flat copy of a text token with its own string, so it can be compared after the token list and
// the input are gone.
struct Tok {
    TokenType type;
    std::string text;
    unsigned line;
    unsigned column;
};

// The input is passed as a C string, so the tokenizer sees it only up to the first NUL.
std::vector<Tok> TextTokens(const std::string& text) {
    TokenList tokens;
    Tokenize(tokens, text.c_str());
    std::vector<Tok> out;
    for (const Token& t : tokens) out.push_back({t.Type(), t.StringContents(), t.Line(), t.Column()});
    return out;
}

// Only the message matters here, so the token list lives and dies inside the lambda. A run without
// an error gives an empty string, which the nesting test relies on.
std::string TextError(const std::string& text) {
    return ErrorOf([&] {
        TokenList tokens;
        Tokenize(tokens, text.c_str());
    });
}

// The size is passed separately because binary data contains NUL bytes that must not end it.
std::string BinaryError(const std::string& data) {
    return ErrorOf([&] {
        TokenList tokens;
        TokenizeBinary(tokens, data.data(), data.size());
    });
}

struct TextCase {
    const char* what;
    std::string input;
    std::vector<Tok> expected;
};

TEST(FbxTextTokenizer, TokensWithTheirPositions) {
    const std::vector<TextCase> cases = {
        {"values of a key", "Key: 1, 2\n",
         {{TOK_KEY, "Key", 1, 4}, {TOK_DATA, "1", 1, 7}, {TOK_COMMA, ",", 1, 7}, {TOK_DATA, "2", 2, 0}}},
        {"blank before the colon", "Key :x\n", {{TOK_KEY, "Key", 1, 5}, {TOK_DATA, "x", 2, 0}}},
        {"line break before the colon", "B\n :x\n", {{TOK_KEY, "B", 2, 2}, {TOK_DATA, "x", 3, 0}}},
        {"comma, blank, comma", "a, ,b\n",
         {{TOK_DATA, "a", 1, 2}, {TOK_COMMA, ",", 1, 2}, {TOK_COMMA, ",", 1, 4}, {TOK_DATA, "b", 2, 0}}},
        {"quoted string keeps specials", "\"a;{}\" ", {{TOK_DATA, "\"a;{}\"", 1, 6}}},
        {"comment hides quotes and braces", "a ; \"x\" { }\nb ", {{TOK_DATA, "a", 1, 2}, {TOK_DATA, "b", 2, 2}}},
        {"last value without a line end", "C: 1,2",
         {{TOK_KEY, "C", 1, 2}, {TOK_DATA, "1", 1, 5}, {TOK_COMMA, ",", 1, 5}, {TOK_DATA, "2", 1, 7}}},
        {"last string without a line end", "C: \"x\"", {{TOK_KEY, "C", 1, 2}, {TOK_DATA, "\"x\"", 1, 6}}},
        {"tab counts four columns", "\tK: {}\n",
         {{TOK_KEY, "K", 1, 6}, {TOK_OPEN_BRACKET, "{", 1, 8}, {TOK_CLOSE_BRACKET, "}", 1, 9}}},
        {"CR LF counts two lines", "a\r\nb\r\n", {{TOK_DATA, "a", 2, 0}, {TOK_DATA, "b", 4, 0}}},
        {"form feed and high bytes are data", "a\fb\xC3x ", {{TOK_DATA, "a\fb\xC3x", 1, 6}}},
        {"empty input", "", {}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Tok> got = TextTokens(c.input);
        // Must be fatal: the loop below indexes both lists with the same i and would run past the
        // shorter one.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].type, c.expected[i].type) << i;
            EXPECT_EQ(got[i].text, c.expected[i].text) << i;
            EXPECT_EQ(got[i].line, c.expected[i].line) << i;
            EXPECT_EQ(got[i].column, c.expected[i].column) << i;
        }
    }
}

TEST(FbxTextTokenizer, SyntaxErrors) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"A: {\n}\n  : x\n", "FBX-Tokenize (line 3, col 3) unexpected colon"},
        {"Key: a,,b\n", "FBX-Tokenize (line 1, col 8) unexpected character, expected data token"},
        {"ab\"c\" ", "FBX-Tokenize (line 1, col 3) unexpected double-quote"},
        {"a::\n", "FBX-Tokenize (line 1, col 3) unexpected character, expected data token"},
        {"\"abc", "FBX-Tokenize (line 1, col 5) non-terminated double quotes"},
        {"A: \"x\n;y\n", "FBX-Tokenize (line 3, col 1) non-terminated double quotes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextError(c.first), c.second) << c.first;
    }
    // A colon after six brackets on the third line: line 3, column 7.
    EXPECT_EQ(TextError("a\nb\n{}{}{}:\n"), "FBX-Tokenize (line 3, col 7) unexpected colon");
}

TEST(FbxTextTokenizer, NestingDepthIsLimited) {
    std::string deep;
    // Runs once more than the limit allows, so the last bracket is the one too many.
    for (unsigned i = 0; i <= kMaxNestingDepth; ++i) deep += "a:{";
    EXPECT_NE(TextError(deep).find("brackets nested too deeply"), std::string::npos);

    std::string fine;
    // Exactly the limit is accepted. The brackets stay open on purpose: the tokenizer does not ask
    // for them to be closed.
    for (unsigned i = 0; i < kMaxNestingDepth; ++i) fine += "a:{";
    EXPECT_EQ(TextError(fine), "");
}

TEST(FbxUtil, MessageBuilders) {
    // Offsets are printed in hexadecimal: 26 becomes 0x1a.
    EXPECT_EQ(Util::AddOffset("P", "text", 26), "P (offset 0x1a) text");
    // A value outside the enumeration yields an empty string, not a null pointer.
    EXPECT_STREQ(Util::TokenTypeString(static_cast<TokenType>(9)), "");
    const char data[] = "abc";
    // The constructor chosen decides the kind of token: line and column make a text token, a
    // single offset makes a binary one. AddTokenText then picks the matching form of position.
    const Token text(data, data + 3, TOK_DATA, 12, 5);
    const Token binary(data, data + 3, TOK_KEY, 0x2b);
    EXPECT_EQ(Util::AddTokenText("X", "m", &text), "X (TOK_DATA, line 12, col 5) m");
    EXPECT_EQ(Util::AddTokenText("X", "m", &binary), "X (TOK_KEY, offset 0x2b) m");
    EXPECT_TRUE(binary.IsBinary());
    EXPECT_FALSE(text.IsBinary());
}

// ---- binary ----

using FbxTest::Node;
using FbxTest::Value;

TEST(FbxBinaryTokenizer, RecordsBecomeTheTokensOfTheTextForm) {
    // Inner has a property but no nested list and gets no brackets; Empty has a scope without
    // children and still gets a pair.
    const std::string data = FbxTest::WriteBinary(
        {Node("Top", {Value::I(7), Value::S("x")}, {Node("Inner", {Value::D(1.5)}), Node("Empty").WithScope()})});
    TokenList tokens;
    TokenizeBinary(tokens, data.data(), data.size());
    std::vector<TokenType> types;
    for (const Token& t : tokens) {
        types.push_back(t.Type());
        EXPECT_TRUE(t.IsBinary());
    }
    const std::vector<TokenType> expected = {TOK_KEY, TOK_DATA,         TOK_COMMA,        TOK_DATA,         TOK_OPEN_BRACKET,
                                             TOK_KEY, TOK_DATA,         TOK_KEY,          TOK_OPEN_BRACKET, TOK_CLOSE_BRACKET,
                                             TOK_CLOSE_BRACKET};
    EXPECT_EQ(types, expected);
    EXPECT_EQ(tokens[0].StringContents(), "Top");
    // The offset of a key is the end of its name: 27 bytes of file header, 13 of record head
    // (three 32-bit numbers and the name length), 3 for "Top".
    EXPECT_EQ(tokens[0].Offset(), 27u + 13u + 3u);
    // A binary data token keeps its type code in front of the raw little-endian value. The
    // explicit length 5 is needed because the literal contains NULs.
    EXPECT_EQ(tokens[1].StringContents(), std::string("I\x07\0\0\0", 5));
}

// One record "N" with the given property bytes; `count` properties claimed.
std::string OneRecord(const std::string& props, uint32_t count, int64_t lengthDelta = 0, int64_t endDelta = 0) {
    std::string out = FbxTest::BinaryHeader();
    const size_t start = out.size();
    // Placeholder for the end offset, which is known only once the properties are written.
    FbxTest::Put32(out, 0);
    FbxTest::Put32(out, count);
    // The deltas are added in signed 64-bit arithmetic so that a case can make a field too small
    // as well as too large.
    FbxTest::Put32(out, static_cast<uint32_t>(static_cast<int64_t>(props.size()) + lengthDelta));
    out += '\x01';
    out += 'N';
    out += props;
    // With endDelta 0 this is the true end of the record, just behind its properties and before
    // the closing zeros.
    FbxTest::Patch32(out, start, static_cast<uint32_t>(static_cast<int64_t>(out.size()) + endDelta));
    // The all-zero record head that ends the top-level list.
    out.append(13, '\0');
    return out;
}

// Builds an array property: a type code, three 32-bit fields and a zero-filled payload. `stored`
// is what the file claims and `present` what is really there, so the two can disagree.
std::string ArrayProp(char code, uint32_t count, uint32_t encoding, uint32_t stored, size_t present) {
    std::string p(1, code);
    FbxTest::Put32(p, count);
    FbxTest::Put32(p, encoding);
    FbxTest::Put32(p, stored);
    p.append(present, '\0');
    return p;
}

TEST(FbxBinaryTokenizer, MalformedFilesFailWithTheirReason) {
    const std::string header = FbxTest::BinaryHeader();
    std::string nested = FbxTest::WriteBinary({Node("A", {}, {Node("B", {Value::I(1)})})});
    // B's record starts at 27 + 13 + 1 = 41 and takes 13 + 1 + 5 bytes, so the sentinel begins at
    // 60, the 0x3c of the expected message.
    nested[60] = '\x01'; // first sentinel byte of A's list
    struct Case {
        const char* what;
        std::string data;
        std::string error;
    };
    // Offsets in the messages follow from the layout of OneRecord: the properties start at 27 + 13
    // + 1 = 41 (0x29), a type code read from there leaves the cursor at 0x2a, an int or a string
    // length at 0x2e, and the head of an array at 41 + 13 = 54 (0x36).
    const std::vector<Case> cases = {
        {"short", std::string("Kaydara FBX Binary", 18), "FBX-Tokenize (offset 0x0) file is too short"},
        {"magic", std::string(30, 'K'), "FBX-Tokenize (offset 0x0) magic bytes not found"},
        {"end offset beyond the file", OneRecord("I\0\0\0\0", 1, 0, 100), "FBX-Tokenize (offset 0x1f) block offset is out of range"},
        {"end offset before the record", OneRecord("I\0\0\0\0", 1, 0, -40),
         "FBX-Tokenize (offset 0x1f) block offset is negative out of range"},
        {"property list longer than the record", OneRecord(std::string("I\0\0\0\0", 5), 1, 1000),
         "FBX-Tokenize (offset 0x29) property list length exceeds the record"},
        {"property list longer than its properties", OneRecord(std::string("I\0\0\0\0C\0", 7), 1),
         "FBX-Tokenize (offset 0x2e) property length not reached, something is wrong"},
        {"more properties than bytes", OneRecord(std::string("I\0\0\0\0", 5), 0xffffffffu),
         "FBX-Tokenize (offset 0x2e) cannot ReadData, out of bounds reading length"},
        {"unknown type code", OneRecord("Q", 1), "FBX-Tokenize (offset 0x2a) cannot ReadData, unexpected type code: Q"},
        {"payload beyond the list", OneRecord(std::string("D\0\0", 3), 1),
         "FBX-Tokenize (offset 0x2a) cannot ReadData, the remaining size is too small for the data type: D"},
        {"string length beyond the list", OneRecord(std::string("S\x09\0\0\0ab", 7), 1),
         "FBX-Tokenize (offset 0x2e) cannot ReadString, length is out of bounds"},
        // 0x40000001 * 4 wraps to 4 in 32 bits.
        {"raw array count wraps in 32 bits", OneRecord(ArrayProp('f', 0x40000001u, 0, 4, 4), 1),
         "FBX-Tokenize (offset 0x36) cannot ReadData, calculated data stride differs from what the file claims"},
        {"unknown encoding", OneRecord(ArrayProp('i', 1, 2, 4, 4), 1),
         "FBX-Tokenize (offset 0x36) cannot ReadData, unknown encoding"},
        {"stored length beyond the list", OneRecord(ArrayProp('i', 1, 1, 400, 4), 1),
         "FBX-Tokenize (offset 0x36) cannot ReadData, the remaining size is too small for the data type: i"},
        {"sentinel not zero", nested,
         "FBX-Tokenize (offset 0x3c) failed to read nested block sentinel, expected all bytes to be 0"},
        {"NUL in a record name",
         [] {
             std::string d = FbxTest::WriteBinary({Node("AB").WithScope()});
             // Overwrites the "B" at offset 41. The error names 42 (0x2a) because the whole name
             // has been read before it is checked.
             d[27 + 13 + 1] = '\0';
             return d;
         }(),
         "FBX-Tokenize (offset 0x2a) failed ReadString, unexpected NUL character in string"},
        {"truncated top-level list", header + std::string("\x40\0", 2), "FBX-Tokenize (offset 0x1b) cannot ReadWord, out of bounds"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BinaryError(c.data), c.error) << c.what;
    }
}

// Only an all-zero record header ends a list: a record whose end offset
// alone is 0 ends with its property list, at the top and in nested lists, in
// the 13-byte layout and in the 25-byte one of 7500.
TEST(FbxBinaryTokenizer, OnlyTheAllZeroRecordEndsAList) {
    Node open("Open", {Value::I(5)});
    // Has to be set before the list below is built, since that list takes copies of the node.
    open.zeroEndOffset = true;
    const std::vector<Node> nodes = {open, Node("Outer", {}, {open, Node("Inner", {Value::S("x")})})};
    for (uint32_t version : {7400u, 7500u}) {
        SCOPED_TRACE(version);
        const std::string data = FbxTest::WriteBinary(nodes, version);
        TokenList tokens;
        TokenizeBinary(tokens, data.data(), data.size());
        std::vector<std::string> got;
        for (const Token& t : tokens) {
            // Keys appear by name and other tokens by type, so one list checks both the order and
            // the nesting.
            got.push_back(t.Type() == TOK_KEY ? t.StringContents() : Util::TokenTypeString(t.Type()));
        }
        const std::vector<std::string> expected = {"Open",  "TOK_DATA", "Outer", "TOK_OPEN_BRACKET", "Open",
                                                   "TOK_DATA", "Inner", "TOK_DATA", "TOK_CLOSE_BRACKET"};
        EXPECT_EQ(got, expected);
    }
}

TEST(FbxBinaryTokenizer, NestingDepthIsLimited) {
    auto deep = [](unsigned levels) {
        // The innermost record has a scope as well, so deep(n) nests n + 1 records: the limit
        // minus one just fits and the limit itself is one too deep.
        Node n("L");
        n.scope = true;
        for (unsigned i = 0; i < levels; ++i) {
            Node outer("L", {}, {n});
            n = outer;
        }
        return FbxTest::WriteBinary({n});
    };
    EXPECT_EQ(BinaryError(deep(kMaxNestingDepth - 1)), "");
    EXPECT_NE(BinaryError(deep(kMaxNestingDepth)).find("records nested too deeply"), std::string::npos);
}

} // namespace
