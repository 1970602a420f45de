/*
 * Tests the pull-style XML reader and the adapter that turns a stream of bytes in various
 * encodings into the text the reader parses. Documents go in either straight through Parse, or as
 * raw bytes through a memory stream, the adapter and createIrrXMLReader. Most checks then flatten
 * the nodes with Walk and compare one line of text, which shows order, nesting and joined text at
 * once. Parsing happens when the reader is made, so malformed input fails there and read only
 * steps through a finished document. Both reader and adapter keep a position, so what was read
 * earlier in a test decides what later calls see.
 */
#include "common/XmlInputAdapter.h"
#include "common/XmlReader.h"
#include "core/MemoryIOSystem.h"
#include "support/BinaryWriter.h"
#include "support/ErrorText.h"

#include <vorlix/DeadlyImportError.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vorlix;

namespace {

using VorlixTest::ErrorOf;

// Copies the text by its iterators, so the reader gets a buffer of its own and the string may be a
// temporary. A malformed document throws from here, before any read; the tests on malformed input
// rely on that.
std::unique_ptr<XmlReader> Parse(const std::string& text) {
    return std::make_unique<XmlReader>(std::vector<char>(text.begin(), text.end()));
}

// The node sequence as one line: <a> start, <a/> empty start, </a> end, 'x' text.
std::string Walk(XmlReader& xml) {
    // Starts after the node the reader stands on, so nodes read earlier are missing from the
    // result. Tests that call read first leave those nodes out of the expected line.
    std::string out;
    while (xml.read()) {
        if (!out.empty()) out += ' ';
        switch (xml.getNodeType()) {
        case EXN_ELEMENT:
            // An element without reported content gives a single "/>" entry and no end node after
            // it, even if it was written <b></b>. Code that counts starts against ends has to
            // allow for that.
            out += std::string("<") + xml.getNodeName() + (xml.isEmptyElement() ? "/>" : ">");
            break;
        case EXN_ELEMENT_END:
            out += std::string("</") + xml.getNodeName() + ">";
            break;
        case EXN_TEXT:
            out += std::string("'") + xml.getNodeData() + "'";
            break;
        default:
            // An unexpected node type shows up as a mismatch in the compared line instead of
            // vanishing.
            out += "?";
        }
    }
    return out;
}

// The reader is a temporary that lives until the full expression ends, which covers the walk; the
// result is a string of its own.
std::string Walk(const std::string& text) {
    return Walk(*Parse(text));
}

// Reads a file through the adapter, as the XML readers do.
std::unique_ptr<XmlReader> ReadThroughAdapter(const std::vector<uint8_t>& file) {
    // Stream and adapter are locals that die on return, so the reader handed back must not refer
    // to either of them.
    MemoryIOStream stream(file.data(), file.size());
    CIrrXML_IOStreamReader input(&stream);
    return createIrrXMLReader(&input);
}

// Keeps zero bytes inside a std::string. A literal passed directly is first converted to a string
// and would end at its first zero, so such data needs a string built with an explicit length.
std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

enum class Form { Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

// Encodes code points, optionally behind a byte-order mark.
std::vector<uint8_t> Encode(const std::u32string& text, Form form, bool bom) {
    // A string because the writer helpers append to one; it becomes a byte vector only at the end.
    std::string out;
    // The order matters for the 16 and 32 bit forms only; UTF-8 is written byte by byte and
    // ignores it.
    const VorlixTest::ByteOrder order =
        form == Form::Utf16BE || form == Form::Utf32BE ? VorlixTest::ByteOrder::Big : VorlixTest::ByteOrder::Little;
    auto byte = [&](uint32_t b) { VorlixTest::PutU8(out, static_cast<uint8_t>(b)); };
    auto unit16 = [&](uint32_t u) { VorlixTest::PutValue(out, static_cast<uint16_t>(u), order); };
    auto put = [&](uint32_t c) {
        switch (form) {
        case Form::Utf8:
            if (c < 0x80) {
                byte(c);
            } else if (c < 0x800) {
                // Two bytes hold 5 + 6 bits. U+00E9 gives 0xC0 | 0x03 = C3 and 0x80 | 0x29 = A9.
                byte(0xC0 | (c >> 6));
                byte(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                // Three bytes hold 4 + 6 + 6 bits. U+FEFF gives EF BB BF, which is how the
                // byte-order mark comes out in UTF-8.
                byte(0xE0 | (c >> 12));
                byte(0x80 | ((c >> 6) & 0x3F));
                byte(0x80 | (c & 0x3F));
            } else {
                // Four bytes hold 3 + 6 + 6 + 6 bits. U+1F600 gives F0 9F 98 80.
                byte(0xF0 | (c >> 18));
                byte(0x80 | ((c >> 12) & 0x3F));
                byte(0x80 | ((c >> 6) & 0x3F));
                byte(0x80 | (c & 0x3F));
            }
            break;
        case Form::Utf16LE:
        case Form::Utf16BE:
            if (c >= 0x10000) {
                // Code points above the 16 bit range become a surrogate pair, high half first in
                // either byte order. For U+1F600 the remainder is 0xF600: its upper ten bits are
                // 0x3D, giving D83D, and its lower ten are 0x200, giving DE00.
                unit16(0xD800 + ((c - 0x10000) >> 10));
                unit16(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                unit16(c);
            }
            break;
        case Form::Utf32LE:
        case Form::Utf32BE:
            // The value is a uint32_t, so four bytes are written; narrowing it first would change
            // the encoding.
            VorlixTest::PutValue(out, c, order);
            break;
        }
    };
    // The mark takes the same path as any other character, so it always matches the chosen form
    // and byte order.
    if (bom) put(0xFEFF);
    for (char32_t c : text) put(c);
    return Bytes(out);
}

} // namespace

// ---------------------------------------------------------------------------
// Node sequence

struct WalkCase {
    // Becomes part of the test's name, so it must be unique in the list and hold only letters,
    // digits or underscores.
    const char* name;
    const char* document;
    const char* nodes;
};

class XmlReaderWalk : public ::testing::TestWithParam<WalkCase> {};

// The document is a C string, which converts to std::string and picks the overload that parses. It
// therefore cannot contain a zero byte.
TEST_P(XmlReaderWalk, DeliversTheNodesTheReadersExpect) {
    EXPECT_EQ(Walk(GetParam().document), GetParam().nodes);
}

// The cases pin down two rules on text. Pieces split by comments, CDATA or instructions are joined
// with nothing added, so "1 2" and "3 4" become "1 23 4". A run is dropped only if the whole of it
// is blank, judged after entities are decoded, so &#32; alone is not reported, while blanks
// between two joined pieces stay.
INSTANTIATE_TEST_SUITE_P(
    Documents, XmlReaderWalk,
    ::testing::Values(
        WalkCase{"TextAndEmptyChild", "<a x=\"1\">hi<b/></a>", "<a> 'hi' <b/> </a>"},
        WalkCase{"NestedEmptyElements", "<a><b></b><c><d/><e/></c></a>", "<a> <b/> <c> <d/> <e/> </c> </a>"},
        WalkCase{"BlankTextIsNotReported", "<a>\n  <b/>\r\n\t<c>  </c>\n</a>", "<a> <b/> <c/> </a>"},
        WalkCase{"TextKeepsItsBlanks", "<a>\n  1 2 3\n</a>", "<a> '\n  1 2 3\n' </a>"},
        WalkCase{"MixedText", "<a>one<b>two</b>three<c/>four</a>", "<a> 'one' <b> 'two' </b> 'three' <c/> 'four' </a>"},
        WalkCase{"CdataIsText", "<a><![CDATA[x < y & z]]></a>", "<a> 'x < y & z' </a>"},
        WalkCase{"CommentJoinsText", "<a>1 2<!-- c -->3 4</a>", "<a> '1 23 4' </a>"},
        WalkCase{"BlanksBetweenPiecesAreKept", "<a>1 2<!--c-->\n<![CDATA[3]]> <!--d-->4</a>", "<a> '1 2\n3 4' </a>"},
        WalkCase{"CommentOnlyIsEmpty", "<a><!-- nothing --></a><!-- after -->", "<a/>"},
        WalkCase{"BlankCdataIsNotReported", "<a><![CDATA[ \n ]]><b/></a>", "<a> <b/> </a>"},
        WalkCase{"PrologIsSkipped", "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY e \"x\">]>\n<?pi data?>\n<a/>\n",
                 "<a/>"},
        WalkCase{"EntitiesInText", "<a>&lt;&amp;&gt;&quot;&apos;&#65;&#x42;</a>", "<a> '<&>\"'AB' </a>"},
        WalkCase{"UnknownEntityStaysAsWritten", "<a>&e;</a>", "<a> '&e;' </a>"},
        WalkCase{"SameNameNested", "<a><a><a/></a></a>", "<a> <a> <a/> </a> </a>"},
        WalkCase{"CarriageReturnsBecomeLineFeeds", "<a>1\r\n2\r3</a>", "<a> '1\n2\n3' </a>"},
        WalkCase{"InstructionsJoinTextWithTheBlanksBetween", "<a>1<?p?> <?q?>2</a>", "<a> '1 2' </a>"},
        WalkCase{"EscapedBlankIsNotReported", "<a>&#32;<b/>&#x20;&#10;</a>", "<a> <b/> </a>"}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

TEST(XmlReader, StandsOnNoNodeBeforeTheFirstAndAfterTheLastRead) {
    auto xml = Parse("<a>t</a>");
    EXPECT_EQ(xml->getNodeType(), EXN_NONE);
    EXPECT_STREQ(xml->getNodeName(), "");
    EXPECT_FALSE(xml->isEmptyElement());

    // Two reads pass <a> and arrive at its text.
    ASSERT_TRUE(xml->read());
    ASSERT_TRUE(xml->read());
    EXPECT_EQ(xml->getNodeType(), EXN_TEXT);
    EXPECT_FALSE(xml->isEmptyElement());
    EXPECT_EQ(xml->getAttributeCount(), 0);
    ASSERT_TRUE(xml->read());
    EXPECT_EQ(xml->getNodeType(), EXN_ELEMENT_END);
    EXPECT_FALSE(xml->isEmptyElement());

    EXPECT_FALSE(xml->read());
    EXPECT_EQ(xml->getNodeType(), EXN_NONE);
    EXPECT_STREQ(xml->getNodeName(), "");
    // Reading past the end may be repeated; it keeps returning false and leaves the reader on no
    // node.
    EXPECT_FALSE(xml->read());
    EXPECT_EQ(xml->getNodeType(), EXN_NONE);
}

TEST(XmlReader, TextStaysValidWhileTheReaderLives) {
    auto xml = Parse("<a>x<!--c-->y<b/>z<!--c-->w<c>plain</c></a>");
    // Pointers are kept, not copies, and compared only after the last read. Joined text has to be
    // stored somewhere, so building "zw" must not move or overwrite "xy"; "plain" covers text that
    // needed no joining.
    std::vector<const char*> texts;
    while (xml->read()) {
        if (xml->getNodeType() == EXN_TEXT) texts.push_back(xml->getNodeData());
    }
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_STREQ(texts[0], "xy");
    EXPECT_STREQ(texts[1], "zw");
    EXPECT_STREQ(texts[2], "plain");
}

TEST(XmlReader, DeepNestingDoesNotExhaustTheStack) {
    // Deep enough that one call frame per level would be likely to exhaust a usual stack, be it in
    // parsing, walking or freeing the tree.
    const int depth = 200000;
    std::string doc;
    for (int i = 0; i < depth; ++i) doc += "<n>";
    // The text keeps the innermost element from being empty; as an empty one it would have no end
    // node and the two counts would differ by one.
    doc += "x";
    for (int i = 0; i < depth; ++i) doc += "</n>";

    auto xml = Parse(doc);
    int starts = 0, ends = 0, texts = 0;
    while (xml->read()) {
        switch (xml->getNodeType()) {
        case EXN_ELEMENT: ++starts; break;
        case EXN_ELEMENT_END: ++ends; break;
        case EXN_TEXT: ++texts; break;
        default: break;
        }
    }
    EXPECT_EQ(starts, depth);
    EXPECT_EQ(ends, depth);
    EXPECT_EQ(texts, 1);
}

// ---------------------------------------------------------------------------
// Attributes

class XmlReaderAttributes : public ::testing::Test {
protected:
    // Leaves the reader on the start of <e>, where the attributes can be read. A fatal failure
    // here makes the framework skip the test body, so tests may take that position for granted.
    void SetUp() override {
        xml = Parse("<e id=\"7\" text=\"&quot;x&amp;y&lt;&gt;&apos;&#233;\" up=\"2.7\" down=\"-2.7\""
                    " huge=\"1e20\" tiny=\"-1e20\" word=\"abc\" empty=\"\" Id=\"9\">"
                    "<child k=\"v\"/></e>");
        ASSERT_TRUE(xml->read());
        ASSERT_EQ(xml->getNodeType(), EXN_ELEMENT);
    }
    // Made anew for each test, so a test may read on without disturbing the others.
    std::unique_ptr<XmlReader> xml;
};

TEST_F(XmlReaderAttributes, ByIndexInDocumentOrder) {
    ASSERT_EQ(xml->getAttributeCount(), 9);
    EXPECT_STREQ(xml->getAttributeName(0), "id");
    EXPECT_STREQ(xml->getAttributeValue(0), "7");
    EXPECT_STREQ(xml->getAttributeName(1), "text");
    // The character reference &#233; arrives as the UTF-8 bytes C3 A9, like text from the adapter.
    EXPECT_STREQ(xml->getAttributeValue(1), "\"x&y<>'\xC3\xA9");
    EXPECT_STREQ(xml->getAttributeName(8), "Id");
    // Index 9 is one past the last attribute; it and negative indexes give null rather than
    // reading out of range.
    EXPECT_EQ(xml->getAttributeName(9), nullptr);
    EXPECT_EQ(xml->getAttributeValue(9), nullptr);
    EXPECT_EQ(xml->getAttributeName(-1), nullptr);
    EXPECT_EQ(xml->getAttributeValue(-1), nullptr);
}

TEST_F(XmlReaderAttributes, ByNameIsCaseSensitiveAndNullWhenAbsent) {
    EXPECT_STREQ(xml->getAttributeValue("id"), "7");
    EXPECT_STREQ(xml->getAttributeValue("Id"), "9");
    EXPECT_EQ(xml->getAttributeValue("ID"), nullptr);
    EXPECT_EQ(xml->getAttributeValue("k"), nullptr);
    // The safe form gives "" for an absent name, so only the plain form can tell an absent
    // attribute from an empty one.
    EXPECT_STREQ(xml->getAttributeValueSafe("ID"), "");
    EXPECT_STREQ(xml->getAttributeValueSafe("id"), "7");
    EXPECT_STREQ(xml->getAttributeValue("empty"), "");

    // A repeated name is not refused; the first one counts.
    auto twice = Parse("<a x=\"1\" x=\"2\"/>");
    ASSERT_TRUE(twice->read());
    EXPECT_EQ(twice->getAttributeCount(), 2);
    EXPECT_EQ(twice->getAttributeValueAsInt("x"), 1);
}

TEST_F(XmlReaderAttributes, NumbersGoThroughTheFloatParser) {
    EXPECT_FLOAT_EQ(xml->getAttributeValueAsFloat("up"), 2.7f);
    // Index 3 is "down", counted in document order from 0.
    EXPECT_FLOAT_EQ(xml->getAttributeValueAsFloat(3), -2.7f);
    EXPECT_EQ(xml->getAttributeValueAsFloat("missing"), 0.0f);
    EXPECT_EQ(xml->getAttributeValueAsFloat(42), 0.0f);

    // Truncated toward zero; beyond the int range clamped.
    EXPECT_EQ(xml->getAttributeValueAsInt("id"), 7);
    // Cutting toward zero takes 2.7 to 2 and -2.7 to -2, where rounding down would give -3.
    EXPECT_EQ(xml->getAttributeValueAsInt("up"), 2);
    EXPECT_EQ(xml->getAttributeValueAsInt(3), -2);
    // Converting a float outside the int range is undefined in C++, so the clamp has to come
    // before the cast.
    EXPECT_EQ(xml->getAttributeValueAsInt("huge"), INT_MAX);
    EXPECT_EQ(xml->getAttributeValueAsInt("tiny"), INT_MIN);
    EXPECT_EQ(xml->getAttributeValueAsInt("missing"), 0);
    EXPECT_EQ(xml->getAttributeValueAsInt(-1), 0);

    // An absent attribute counts as 0, but one that is present and holds no number throws, even
    // when it is empty.
    EXPECT_THROW(xml->getAttributeValueAsFloat("word"), std::invalid_argument);
    EXPECT_THROW(xml->getAttributeValueAsInt("empty"), std::invalid_argument);
}

TEST_F(XmlReaderAttributes, BelongOnlyToTheCurrentElementStart) {
    ASSERT_TRUE(xml->read());
    ASSERT_EQ(xml->getAttributeCount(), 1);
    EXPECT_STREQ(xml->getAttributeValue("k"), "v");
    EXPECT_EQ(xml->getAttributeValue("id"), nullptr);

    // <child> is empty and has no end node, so this read goes straight to </e>. The end node does
    // not bring back the attributes of its start.
    ASSERT_TRUE(xml->read());
    ASSERT_EQ(xml->getNodeType(), EXN_ELEMENT_END);
    EXPECT_EQ(xml->getAttributeCount(), 0);
    EXPECT_EQ(xml->getAttributeValue("id"), nullptr);
    EXPECT_EQ(xml->getAttributeValueAsInt("id"), 0);
}

// ---------------------------------------------------------------------------
// Malformed documents

TEST(XmlReader, SiblingTextsAheadAreThoseOfTheCurrentElementsNameFromItOn) {
    // From the second <p>: not the earlier one, nor siblings of other names
    // or nested <p>; "" for an empty one; only the first piece of split text;
    // nothing on a text node.
    const auto xml = Parse("<m><p>0</p><v>9</v><p>1 2</p><p/><q><p>7</p></q><p>3<!--c-->4</p></m>");
    std::vector<std::string> texts;
    // Copies each text, so the check does not depend on how long the pointer passed in stays
    // valid.
    auto gather = [&](const char* text) { texts.emplace_back(text); };
    ASSERT_TRUE(xml->read()); // <m>, no text of its own
    xml->visitSiblingTexts(gather);
    // An element whose first content is not text still reports one entry, the empty string, so
    // results line up with the elements visited.
    EXPECT_EQ(texts, std::vector<std::string>{""});
    texts.clear();
    ASSERT_TRUE(xml->read()); // <p>0
    ASSERT_TRUE(xml->read()); // '0'
    xml->visitSiblingTexts(gather);
    EXPECT_TRUE(texts.empty());
    ASSERT_TRUE(xml->read()); // </p>
    ASSERT_TRUE(xml->read()); // <v>
    ASSERT_TRUE(xml->read()); // '9'
    ASSERT_TRUE(xml->read()); // </v>
    ASSERT_TRUE(xml->read()); // <p>1 2
    ASSERT_STREQ(xml->getNodeName(), "p");
    // Visits the second, third and last <p>. The 7 lies a level deeper inside <q>, and the last
    // one gives "3" although a normal read would join it to "34".
    xml->visitSiblingTexts(gather);
    EXPECT_EQ(texts, (std::vector<std::string>{"1 2", "", "3"}));
}

TEST(XmlReader, MalformedDocumentsFailWithTheParsersReason) {
    const char* documents[] = {
        "",
        "no element at all",
        "<a><b></a>",
        "<a>",
        "<a x=1/>",
        "<a></a></b>",
        "<a><!-- open comment </a>",
        "<a><![CDATA[ open </a>",
        "<a>text</a><",
        "<>",
    };
    for (const char* doc : documents) {
        SCOPED_TRACE(doc);
        const std::string message = ErrorOf([&] { Parse(doc); });
        // Searching backward from position 0 can match only at the start, so this is a prefix
        // test; anything but 0 means the prefix is missing.
        EXPECT_EQ(message.rfind("XML parse error: ", 0), 0u) << message;
        EXPECT_NE(message.find(" at offset "), std::string::npos) << message;
    }
}

// A document the parser reads keeping its blank text (one with a comment, which
// may split text) and one without fail for the same reason at the same place.
TEST(XmlReader, DocumentsCutShortFailAlikeWithOrWithoutMarkupThatSplitsText) {
    const char* documents[] = {
        "<a>\n  <d", "<a> </", "<a>\r\n\t<", "<a>\n  <de", "<a><b>x</b>\n  <", "<a>\n<b>\n</a>", "<a> <b/>  ", "<a>x <d",
        "<a/>\n <d", "<?xml version=\"1.0\"?>\n<m",
    };
    // The shortest comment, 7 characters. Put in front, it changes how the blanks are treated and
    // shifts each offset by exactly 7.
    const std::string comment = "<!---->";
    for (const char* doc : documents) {
        SCOPED_TRACE(doc);
        const std::string plain = ErrorOf([&] { Parse(doc); });
        const std::string kept = ErrorOf([&] { Parse(comment + doc); });
        const size_t at = plain.find(" at offset "), keptAt = kept.find(" at offset ");
        // Needed before the arithmetic below, since adding to npos would wrap around and cut the
        // message at a meaningless place.
        ASSERT_NE(at, std::string::npos) << plain;
        ASSERT_NE(keptAt, std::string::npos) << kept;
        EXPECT_EQ(plain.substr(0, at), kept.substr(0, keptAt));
        // " at offset " is 11 characters long, so the number starts at 11 past the match. An
        // offset of 8 in the plain document must be 15 behind the comment.
        EXPECT_EQ(std::stoul(plain.substr(at + 11)) + comment.size(), std::stoul(kept.substr(keptAt + 11)));
    }
}

// ---------------------------------------------------------------------------
// Input adapter

TEST(XmlInputAdapter, EncodingsReadLikeUtf8) {
    // U+00E9 and U+1F600 check real conversion, not only dropped zero bytes.
    const std::u32string doc = U"<?xml version=\"1.0\"?>\n<m name=\"caf\u00E9 \U0001F600\">\n <v>1 2</v>\n <e/>\n</m>\n";
    // The UTF-8 bytes of U+00E9 and U+1F600. The second needs a surrogate pair in UTF-16, so
    // converting unit by unit would not produce them.
    const std::string expectedName = "caf\xC3\xA9 \xF0\x9F\x98\x80";

    struct Case {
        const char* name;
        Form form;
        bool bom;
    };
    const Case cases[] = {
        {"UTF-8", Form::Utf8, false},        {"UTF-8 BOM", Form::Utf8, true},
        {"UTF-16LE", Form::Utf16LE, false},  {"UTF-16LE BOM", Form::Utf16LE, true},
        {"UTF-16BE", Form::Utf16BE, false},  {"UTF-16BE BOM", Form::Utf16BE, true},
        {"UTF-32LE BOM", Form::Utf32LE, true}, {"UTF-32BE BOM", Form::Utf32BE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto xml = ReadThroughAdapter(Encode(doc, c.form, c.bom));
        ASSERT_TRUE(xml->read());
        EXPECT_STREQ(xml->getNodeName(), "m");
        EXPECT_STREQ(xml->getAttributeValue("name"), expectedName.c_str());
        // <m> has already been read for the checks above, so the walk begins at <v>; the prefix is
        // added back to make the line readable.
        EXPECT_EQ("<m> <v> '1 2' </v> <e/> </m>", "<m> " + Walk(*xml));
    }
}

TEST(XmlInputAdapter, AsciiUtf16NotStartingWithATagLosesItsZeroBytes) {
    // A leading blank hides the encoding; dropping the zero bytes still gives
    // the 8-bit text.
    const auto file = Encode(U"\n<a>text</a>", Form::Utf16LE, false);
    // Each of the 12 characters is followed by a zero byte in this form, so dropping the zeros
    // turns 24 bytes into the 12 wanted.
    EXPECT_EQ(Walk(*ReadThroughAdapter(file)), "<a> 'text' </a>");
}

TEST(XmlInputAdapter, StrayZeroBytesAreDropped) {
    // The length is given because the literal contains zeros and would otherwise end after "<a>".
    // Three of the 14 bytes are zero, which leaves the 11 expected below.
    const std::string text("<a>\0te\0xt</a>\0", 14);
    MemoryIOStream stream(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    CIrrXML_IOStreamReader input(&stream);
    EXPECT_EQ(input.getSize(), 11);
    EXPECT_EQ(Walk(*createIrrXMLReader(&input)), "<a> 'text' </a>");
}

TEST(XmlInputAdapter, TooSmallFilesFail) {
    // The two UTF-16 files are 10 bytes long each but hold only 5 and 4 characters.
    const std::vector<std::vector<uint8_t>> files = {
        Bytes("<a/>\n"),
        {},
        Bytes("\xEF\xBB\xBF<a/>"),          // 7 bytes
        Encode(U"<a/>\n", Form::Utf16LE, false), // 5 characters once converted
        Encode(U"<a/>", Form::Utf16LE, true),
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.size());
        EXPECT_EQ(ErrorOf([&] { ReadThroughAdapter(file); }), "File is too small");
    }
}

TEST(XmlInputAdapter, ReadHandsOutTheConvertedTextOnce) {
    const auto file = Bytes("\xEF\xBB\xBF<root/>\n");
    MemoryIOStream stream(file.data(), file.size());
    CIrrXML_IOStreamReader input(&stream);
    EXPECT_EQ(input.getSize(), 8); // after the byte-order mark is gone

    char buffer[32];
    // A negative count reads nothing and does not move the position; the next read still starts at
    // the first character.
    EXPECT_EQ(input.read(buffer, -5), 0);
    EXPECT_EQ(input.read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "<ro");
    // Asking for more than is left gives the remaining 5 of 8 characters, and after that 0.
    EXPECT_EQ(input.read(buffer, 32), 5);
    EXPECT_EQ(std::string(buffer, 5), "ot/>\n");
    EXPECT_EQ(input.read(buffer, 32), 0);
    // The size is that of the whole converted text, not of what is still unread.
    EXPECT_EQ(input.getSize(), 8);
}

TEST(XmlInputAdapter, ReaderGetsWhatReadLeft) {
    const struct {
        std::string file;
        int readFirst;
        const char* walk;
    } cases[] = {
        {std::string("<a>te\0xt</a>\n", 13), 0, "<a> 'text' </a>"},
        {"<a/><b>text</b>\n", 4, "<b> 'text' </b>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.walk);
        const auto file = Bytes(c.file);
        MemoryIOStream stream(file.data(), file.size());
        CIrrXML_IOStreamReader input(&stream);
        const int size = input.getSize();
        char buffer[32];
        // In the second case this takes "<a/>" away, so the parser sees only "<b>text</b>" and its
        // line feed. In the first case a count of 0 leaves everything to the reader.
        EXPECT_EQ(input.read(buffer, c.readFirst), c.readFirst);
        EXPECT_EQ(Walk(*createIrrXMLReader(&input)), c.walk);
        // All of it is handed out now.
        EXPECT_EQ(input.read(buffer, 32), 0);
        EXPECT_EQ(input.getSize(), size);
    }
}

TEST(XmlInputAdapter, ShortReadBecomesAParseError) {
    // A stream that claims more bytes than it delivers: the rest stays zero,
    // is dropped, and leaves a truncated document.
    class ShortStream : public IOStream {
    public:
        explicit ShortStream(std::string text) : text(std::move(text)) {}
        size_t Read(void* out, size_t size, size_t count) override {
            // Fills in the bytes it has yet reports 0 items read. The size of 14 expected below
            // therefore comes from the buffer's contents, not from the returned count.
            const size_t n = std::min(size * count, text.size());
            std::memcpy(out, text.data(), n);
            return 0;
        }
        size_t Write(const void*, size_t, size_t) override { return 0; }
        vxReturn Seek(size_t, vxOrigin) override { return vxReturn_FAILURE; }
        size_t Tell() const override { return 0; }
        // Claims 100 bytes more than Read delivers.
        size_t FileSize() const override { return text.size() + 100; }
        void Flush() override {}

    private:
        std::string text;
    };
    ShortStream stream("<a><b>text</b>");
    CIrrXML_IOStreamReader input(&stream);
    // The 14 characters of the text remain, enough to pass the size check, so the failure comes
    // from <a> never being closed.
    EXPECT_EQ(input.getSize(), 14);
    EXPECT_EQ(ErrorOf([&] { createIrrXMLReader(&input); }).rfind("XML parse error: ", 0), 0u);
}

TEST(XmlInputAdapter, ReaderOutlivesAdapterAndStream) {
    std::unique_ptr<XmlReader> xml;
    {
        // Held by pointers so that each can be destroyed while the reader lives on. They go in
        // reverse order of creation, the adapter before its stream and the stream before its
        // bytes.
        auto file = std::make_unique<std::vector<uint8_t>>(Bytes("<a k=\"v\">text</a>"));
        auto stream = std::make_unique<MemoryIOStream>(file->data(), file->size());
        auto input = std::make_unique<CIrrXML_IOStreamReader>(stream.get());
        xml = createIrrXMLReader(input.get());
        input.reset();
        stream.reset();
        file.reset();
    }
    ASSERT_TRUE(xml->read());
    EXPECT_STREQ(xml->getAttributeValue("k"), "v");
    EXPECT_EQ(Walk(*xml), "'text' </a>");
    // A null adapter gives a null reader instead of an exception.
    EXPECT_EQ(createIrrXMLReader(nullptr), nullptr);
}
