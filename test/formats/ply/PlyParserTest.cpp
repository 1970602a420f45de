// The PLY document parser: header declarations, ASCII and binary values.
#include "formats/ply/PlyParser.h"
#include "formats/ply/PlyTestWriter.h"

#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace Vorlix;
using namespace Vorlix::PLY;
using VorlixTest::ScopedTestLogger;

namespace {

using Value = PropertyInstance::ValueUnion;

// Parses the text after the format line.
bool ParseAscii(const std::string& text, DOM* dom) {
    // The end pointer excludes the NUL that c_str() puts after the text, so the parser sees the
    // same kind of range here as in ParseBinary.
    return DOM::ParseInstance(text.c_str(), text.c_str() + text.size(), dom);
}

// `bytes` holds the header text followed by the raw body. Its size is taken from the string and
// not from a terminator, so zero bytes in the body are passed on like others.
bool ParseBinary(const std::string& bytes, DOM* dom, bool big) {
    // The reader hands over a NUL-terminated buffer; so do we.
    std::vector<char> buffer(bytes.begin(), bytes.end());
    buffer.push_back('\0');
    // The end is measured by bytes.size() and not by the vector, which is one byte longer.
    // Counting the NUL as body data would make a truncated body look one byte more complete. The
    // buffer dies on return, so this helper suits only the decoding parse, whose values the tests
    // read afterwards.
    return DOM::ParseInstanceBinary(buffer.data(), buffer.data() + bytes.size(), dom, big);
}

// In place the values stay in `buffer`, which the caller keeps.
bool ParseBinaryInPlace(const std::string& bytes, DOM* dom, bool big, std::vector<char>* buffer) {
    // Assigning replaces the whole buffer, so a DOM parsed in place from its former content must
    // not be read after this call.
    buffer->assign(bytes.begin(), bytes.end());
    // The NUL has to be added before data() is taken below, because push_back may reallocate and
    // leave earlier pointers dangling.
    buffer->push_back('\0');
    return DOM::ParseInstanceBinary(buffer->data(), buffer->data() + bytes.size(), dom, big, true);
}

// Every value the cursor yields, instance by instance: scalars as their
// eight bytes, lists as their size followed by their items' bytes.
std::vector<uint64_t> CursorWalk(const DOM& dom, size_t element) {
    std::vector<uint64_t> out;
    // mElements and mElementData are parallel: one index picks the declaration and its values.
    // at() throws for an index outside either of them, which ends the test with a message instead
    // of reading out of bounds.
    const Element& el = dom.mElements.at(element);
    InstanceCursor cursor(el, dom.mElementData.at(element));
    // Comparing bit patterns is stricter than comparing numbers: it also covers the bytes of the
    // union that a narrow type such as uchar does not need. Two parses therefore match only if
    // they fill the whole eight bytes alike.
    auto bits = [](const Value& v) {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    // Next() comes before the first read as well as between instances, so an element with no
    // instances gives an empty result.
    while (cursor.Next()) {
        for (size_t p = 0; p < el.mProperties.size(); ++p) {
            if (!el.mProperties[p].mIsList) {
                out.push_back(bits(cursor.Value(p)));
                continue;
            }
            // The size goes in front of the items so that list borders count in the comparison:
            // {1, 2} then {} gives 2 1 2 0, while {1} then {2} gives 1 1 1 2.
            out.push_back(cursor.ListSize(p));
            for (unsigned int k = 0; k < cursor.ListSize(p); ++k) out.push_back(bits(cursor.ListItems(p)[k]));
        }
    }
    return out;
}

// All values of the element, in storage order.
std::vector<Value> ValuesOf(const DOM& dom, size_t element) {
    const ElementInstanceList& list = dom.mElementData.at(element);
    // This copies the flat value array, with no borders between instances or lists. The tests use
    // it on DOMs from the ASCII and the decoding binary parse; in-place ones are read through the
    // cursor.
    return std::vector<Value>(list.Values(), list.Values() + list.NumValues());
}

// The items of list property p of every instance.
std::vector<std::vector<unsigned int>> ListsOf(const DOM& dom, size_t element, size_t p) {
    std::vector<std::vector<unsigned int>> out;
    const Element& el = dom.mElements.at(element);
    InstanceCursor cursor(el, dom.mElementData.at(element));
    while (cursor.Next()) {
        std::vector<unsigned int> items;
        for (unsigned int k = 0; k < cursor.ListSize(p); ++k) {
            // The stored union does not know its own type, so the item type of the declaration has
            // to be passed along. A negative item would wrap: -1 becomes 4294967295.
            items.push_back(PropertyInstance::ConvertValue<unsigned int>(cursor.ListItems(p)[k],
                                                                         el.mProperties[p].mType));
        }
        // An empty list is added too, so the outer index stays equal to the instance number.
        out.push_back(items);
    }
    return out;
}

TEST(PlyHeader, DeclarationsCommentsAndUnknownLines) {
    // The declarations mix single blanks, runs of blanks and a tab, and put comment and obj_info
    // lines before, between and after properties. None of this may change what is declared.
    const std::string text =
        "comment made by hand\n"
        "obj_info some object information\n"
        "element vertex 2\n"
        "comment between properties\n"
        "property float x\n"
        "property   float\ty\n"
        "element face 1\n"
        "property list uchar int vertex_indices\n"
        "property list uint8 int32 vertex_index\n"
        "comment\n"
        "element range_grid 3\n"
        "property uchar specul\n"
        "property float specular_power\n"
        "end_header\n"
        "1 2\n3 4\n"
        "3 0 1 1 2 0 1\n"
        "a\nb\nc\n";
    DOM dom;
    ASSERT_TRUE(ParseAscii(text, &dom));
    ASSERT_EQ(dom.mElements.size(), 3u);

    const Element& vertex = dom.mElements[0];
    EXPECT_EQ(vertex.mSemantic, EElementSemantic_Vertex);
    EXPECT_EQ(vertex.mCount, 2u);
    ASSERT_EQ(vertex.mProperties.size(), 2u);
    EXPECT_EQ(vertex.mProperties[1].mSemantic, EPropertySemantic_Y);
    EXPECT_EQ(vertex.mProperties[1].mType, EDataType_Float);

    const Element& face = dom.mElements[1];
    ASSERT_EQ(face.mProperties.size(), 2u);
    // The two lists are declared with different spellings, uchar/int/vertex_indices and
    // uint8/int32/vertex_index, yet must come out with the same types and semantic.
    for (const Property& p : face.mProperties) {
        EXPECT_TRUE(p.mIsList);
        EXPECT_EQ(p.mCountType, EDataType_UChar);
        EXPECT_EQ(p.mType, EDataType_Int);
        EXPECT_EQ(p.mSemantic, EPropertySemantic_VertexIndex);
    }

    // "comment" as the whole line does not take the next declaration with it.
    const Element& grid = dom.mElements[2];
    // An element with an unknown name keeps its name, count and properties. They are needed to
    // step over its part of the body, even though its values are not stored.
    EXPECT_EQ(grid.mSemantic, EElementSemantic_Invalid);
    EXPECT_EQ(grid.mName, "range_grid");
    EXPECT_EQ(grid.mCount, 3u);
    ASSERT_EQ(grid.mProperties.size(), 2u);
    // "specul" is only the beginning of known names such as specular_power, and a partial match
    // must not count as one.
    EXPECT_EQ(grid.mProperties[0].mSemantic, EPropertySemantic_Invalid);
    EXPECT_EQ(grid.mProperties[0].mName, "specul");
    EXPECT_EQ(grid.mProperties[1].mSemantic, EPropertySemantic_SpecularPower);

    // The face line "3 0 1 1 2 0 1" splits into a count of 3 with items 0 1 1 and a count of 2
    // with items 0 1. The repeated index 1 stays, as the parser does not tidy up faces.
    EXPECT_EQ(ListsOf(dom, 1, 0), (std::vector<std::vector<unsigned int>>{{0, 1, 1}}));
    EXPECT_EQ(ListsOf(dom, 1, 1), (std::vector<std::vector<unsigned int>>{{0, 1}}));
    // The lines a, b and c are no numbers, yet the parse succeeds, because lines of an unknown
    // element are passed over without reading values from them.
    EXPECT_EQ(dom.mElementData[2].NumValues(), 0u);
}

TEST(PlyHeader, UnknownTypeEndsThePropertyList) {
    ScopedTestLogger log;
    const std::string text =
        "element vertex 1\n"
        "property float x\n"
        "property half y\n"
        "property float z\n"
        "property float w\n"
        "end_header\n"
        "7\n";
    DOM dom;
    ASSERT_TRUE(ParseAscii(text, &dom));
    ASSERT_EQ(dom.mElements.size(), 1u);
    // Only x is left. The list ends at the unknown type `half`, and the well-formed declarations
    // of z and w after it are dropped as well.
    EXPECT_EQ(dom.mElements[0].mProperties.size(), 1u);
    EXPECT_TRUE(log.record().contains("Found unknown data type in PLY file. This is OK"));
    ASSERT_EQ(ValuesOf(dom, 0).size(), 1u);
    // The remaining header lines must still be skipped up to end_header, or the 7 would not be
    // found as the value of x.
    EXPECT_EQ(ValuesOf(dom, 0)[0].mFloat, 7.0f);
}

TEST(PlyHeader, UnknownPropertyNameLogsBothMessagesAndKeepsItsValues) {
    ScopedTestLogger log;
    const std::string text = "element vertex 1\nproperty float confidence\nproperty float x\nend_header\n0.5 2\n";
    DOM dom;
    ASSERT_TRUE(ParseAscii(text, &dom));
    // The unknown property must stay in the list because its value takes a place in each line.
    // Without it, x would read 0.5 instead of 2.
    ASSERT_EQ(dom.mElements[0].mProperties.size(), 2u);
    EXPECT_EQ(dom.mElements[0].mProperties[0].mName, "confidence");
    // Neither of the two expected texts contains the other, so each check needs its own message.
    EXPECT_TRUE(log.record().contains("Found unknown property semantic in file. This is ok"));
    EXPECT_TRUE(log.record().contains("Found unknown semantic in PLY file. This is OK"));
    const std::vector<Value> v = ValuesOf(dom, 0);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].mFloat, 0.5f);
    EXPECT_EQ(v[1].mFloat, 2.0f);
}

TEST(PlyHeader, EveryTypeNameAndPropertyName) {
    struct {
        const char* name;
        EDataType type;
    } types[] = {{"char", EDataType_Char},     {"int8", EDataType_Char},       {"uchar", EDataType_UChar},
                 {"uint8", EDataType_UChar},   {"short", EDataType_Short},     {"int16", EDataType_Short},
                 {"ushort", EDataType_UShort}, {"uint16", EDataType_UShort},   {"int", EDataType_Int},
                 {"int32", EDataType_Int},     {"uint", EDataType_UInt},       {"uint32", EDataType_UInt},
                 {"float", EDataType_Float},   {"float32", EDataType_Float},   {"double", EDataType_Double},
                 {"double64", EDataType_Double}, {"float64", EDataType_Double}, {"int64", EDataType_Invalid},
                 {"Float", EDataType_Invalid}};
    // Several names start with another one: "int8", "int16" and "int64" all begin with "int". The
    // whole word must match, so "int64" is invalid and not an int, and the capital in "Float"
    // makes it unknown.
    for (const auto& t : types) {
        const std::string text = std::string(t.name) + " rest";
        const char* out = nullptr;
        EXPECT_EQ(Property::ParseDataType(text.c_str(), &out), t.type) << t.name;
        // On success the cursor stands behind the name and the blank after it: "int8 rest" leaves
        // it at offset 5, on the "r". On failure it goes back to the start, so that the caller can
        // try something else on the same text.
        EXPECT_EQ(out, t.type == EDataType_Invalid ? text.c_str() : text.c_str() + std::strlen(t.name) + 1);
    }

    struct {
        const char* name;
        EPropertySemantic semantic;
    } names[] = {{"s", EPropertySemantic_U},         {"tx", EPropertySemantic_U},
                 {"t", EPropertySemantic_V},         {"ty", EPropertySemantic_V},
                 {"r", EPropertySemantic_Red},       {"blue", EPropertySemantic_Blue},
                 {"a", EPropertySemantic_Invalid},   {"alpha", EPropertySemantic_Alpha},
                 {"nz", EPropertySemantic_NormalZ},  {"material_index", EPropertySemantic_MaterialIndex},
                 {"opacity", EPropertySemantic_Opacity}, {"ambient_alpha", EPropertySemantic_AmbientAlpha},
                 {"specular_green", EPropertySemantic_SpecularGreen}, {"xy", EPropertySemantic_Invalid}};
    // Short names are as prone to false matches as the types: "xy" must not pass for x, and "a" is
    // not an abbreviation of alpha. Aliases such as "s" and "tx" share one semantic.
    for (const auto& n : names) {
        const std::string text = std::string(n.name) + "\n";
        const char* out = nullptr;
        EXPECT_EQ(Property::ParseSemantic(text.c_str(), &out), n.semantic) << n.name;
    }
}

TEST(PlyHeader, HeaderWithoutEndFails) {
    DOM dom;
    EXPECT_FALSE(ParseAscii("element vertex 1\nproperty float x\n1\n", &dom));
    DOM binary;
    // The last line is one letter short of end_header, so a match on the beginning of the keyword
    // would wrongly accept it.
    EXPECT_FALSE(ParseBinary("element vertex 1\nproperty float x\nend_heade\n", &binary, false));
}

TEST(PlyAsciiBody, ValuesSpreadOverLinesAndCommentsBetweenInstances) {
    const std::string text =
        "element vertex 2\nproperty float x\nproperty float y\nproperty float z\nend_header\n"
        "comment first\n1\n2\n  3\n"
        "comment second\n\t4 5 6";
    DOM dom;
    // Line ends separate scalar values just as blanks do, so one instance may span several lines.
    // The text also stops right after the 6, without a line end, and the last number must still
    // count.
    ASSERT_TRUE(ParseAscii(text, &dom));
    const std::vector<Value> v = ValuesOf(dom, 0);
    ASSERT_EQ(v.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(v[i].mFloat, static_cast<float>(i + 1));
}

TEST(PlyAsciiBody, NumberRules) {
    const std::string text =
        "element vertex 1\n"
        "property uchar a\nproperty int b\nproperty char c\nproperty double d\nproperty ushort e\n"
        "end_header\n"
        "-1 300 0.1 7\n";
    DOM dom;
    // Four numbers serve five properties. Property a rejects "-1" and takes 0 without moving on, b
    // reads the -1, and c, d and e then get 300, 0.1 and 7.
    ASSERT_TRUE(ParseAscii(text, &dom));
    const std::vector<Value> v = ValuesOf(dom, 0);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0].mUInt, 0u);    // no sign for unsigned types; the cursor stays
    EXPECT_EQ(v[1].mInt, -1);     // ... so the next property reads it
    EXPECT_EQ(v[2].mInt, 300);    // no range check against the width
    // Widening 0.1f gives about 0.10000000149, so a comparison with the double 0.1 would fail.
    EXPECT_EQ(v[3].mDouble, static_cast<double>(0.1f)); // single-precision parser
    EXPECT_EQ(v[4].mUInt, 7u);
}

TEST(PlyAsciiBody, ShortListKeepsTheItemsReadAndGoesOnWithTheNextLine) {
    ScopedTestLogger log;
    const std::string text =
        "element face 2\nproperty list uchar int vertex_indices\nend_header\n"
        "4 0 1 2\n"
        "3 5 6 7\n";
    DOM dom;
    // A list that is too short for its count is a warning and not a failure, as long as the text
    // goes on after it.
    ASSERT_TRUE(ParseAscii(text, &dom));
    // The first line promises four items and has three. Had the reader crossed the line end, it
    // would have taken the 3 of the next line as fourth item and the 5 as the next count.
    EXPECT_EQ(ListsOf(dom, 0, 0), (std::vector<std::vector<unsigned int>>{{0, 1, 2}, {5, 6, 7}}));
    EXPECT_TRUE(log.record().contains("Unable to parse property instance. Skipping this element instance"));
}

TEST(PlyAsciiBody, AbsurdListCountAllocatesNothingForIt) {
    ScopedTestLogger log;
    const std::string text =
        "element face 1\nproperty list uint int vertex_indices\nend_header\n"
        "4294967295 1 2 3\n";
    DOM dom;
    ASSERT_TRUE(ParseAscii(text, &dom));
    // The list size reported by the cursor is the number of items read, 3, and not the declared
    // 4294967295.
    EXPECT_EQ(ListsOf(dom, 0, 0), (std::vector<std::vector<unsigned int>>{{1, 2, 3}}));
    // The bound allows for one value besides the three items, but for nothing that grows with the
    // declared count.
    EXPECT_LE(dom.mElementData[0].NumValues(), 4u);
}

TEST(PlyAsciiBody, UnknownElementLinesAreSkipped) {
    const std::string text =
        "element thing 2\nproperty float q\nproperty list uchar int r\n"
        "element vertex 1\nproperty float x\nend_header\n"
        "1 2 3 4 5\n\n6\n"
        "9\n";
    DOM dom;
    ASSERT_TRUE(ParseAscii(text, &dom));
    // The two instances are skipped as lines, whatever they hold: the first has one number more
    // than its declaration calls for, the second too few.
    EXPECT_EQ(dom.mElementData[0].mNumInstances, 0u);
    const std::vector<Value> v = ValuesOf(dom, 1);
    ASSERT_EQ(v.size(), 1u);
    // The blank line does not count as an instance. If it did, "6" would be left over and become
    // the value of x.
    EXPECT_EQ(v[0].mFloat, 9.0f);
}

TEST(PlyAsciiBody, MalformedBodiesFail) {
    // Each case names a part of the expected message, so a body that is refused for some other
    // reason does not pass. The count 4294967297 is 2^32 + 1: wrapped to 32 bits it would be 1 and
    // fit the one value given, so it has to be held at 4294967295. Instances are numbered from 0,
    // which makes the second one "instance 1". A list cut off by the end of the text fails, unlike
    // one cut short by a line end.
    struct Case {
        const char* what;
        const char* text;
        const char* log;
    } cases[] = {
        {"count beyond the text", "element vertex 100\nproperty float x\nend_header\n1\n2\n", "declares 100"},
        {"absurd count", "element vertex 4294967295\nproperty float x\nend_header\n1\n", "declares 4294967295"},
        {"count beyond 32 bits", "element vertex 4294967297\nproperty float x\nend_header\n1\n", "declares 4294967295"},
        {"ends inside an instance", "element vertex 2\nproperty float x\nproperty float y\nend_header\n1 2\n3",
         "ends inside instance 1"},
        {"ends inside a list", "element face 1\nproperty list uchar int vertex_indices\nend_header\n3 1 2",
         "ends inside instance 0"},
        {"unknown element cut short", "element thing 5\nproperty float q\nend_header\n1\n2\n", "declares 5"},
        {"text that is no number", "element vertex 3\nproperty uchar red\nend_header\nabc\n", "unreadable text"},
    };
    for (const Case& c : cases) {
        // The logger and the DOM are made anew for each case, so nothing left by an earlier one
        // can satisfy the checks.
        ScopedTestLogger log;
        DOM dom;
        EXPECT_FALSE(ParseAscii(c.text, &dom)) << c.what;
        EXPECT_TRUE(log.record().contains(c.log)) << c.what;
    }
}

TEST(PlyAsciiBody, FloatThatIsNoNumberThrows) {
    DOM dom;
    // Text that is no number takes another way out for float properties than for integer ones: the
    // exception passes through the parser, and callers have to expect it besides a false result.
    EXPECT_THROW(ParseAscii("element vertex 1\nproperty float x\nend_header\nn/a\n", &dom), std::invalid_argument);
}

TEST(PlyBinaryBody, ValuesOfEveryTypeInBothByteOrders) {
    using namespace PlyTest;
    // The values lie where a wrong width or sign shows: 250 read as signed char would be -6, 65535
    // as short -1, and 4000000000 does not fit an int.
    Elem e{"vertex",
           {{"char", "a"}, {"uchar", "b"}, {"short", "c"}, {"ushort", "d"}, {"int", "e"}, {"uint", "f"},
            {"float", "g"}, {"double", "h"}},
           {{{-5}, {250}, {-30000}, {65535}, {-2000000000}, {4000000000.0}, {1.5}, {0.1}}}};
    for (bool big : {false, true}) {
        const std::string body = Body({e}, big ? Encoding::BinaryBig : Encoding::BinaryLittle);
        std::string text = "element vertex 1\n";
        // The header is put together here because the parser expects the text after the format
        // line. The byte order reaches it only through the `big` argument.
        for (const Prop& p : e.props) text += "property " + p.type + " " + p.name + "\n";
        text += "end_header\n" + body;
        DOM dom;
        ASSERT_TRUE(ParseBinary(text, &dom, big));
        const std::vector<Value> v = ValuesOf(dom, 0);
        ASSERT_EQ(v.size(), 8u);
        // Narrow integers are widened to the full mInt or mUInt with their sign kept, so the test
        // reads a char through mInt.
        EXPECT_EQ(v[0].mInt, -5);
        EXPECT_EQ(v[1].mUInt, 250u);
        EXPECT_EQ(v[2].mInt, -30000);
        EXPECT_EQ(v[3].mUInt, 65535u);
        EXPECT_EQ(v[4].mInt, -2000000000);
        EXPECT_EQ(v[5].mUInt, 4000000000u);
        EXPECT_EQ(v[6].mFloat, 1.5f);
        // The binary path keeps the full double, unlike the ASCII path with its single-precision
        // parser.
        EXPECT_EQ(v[7].mDouble, 0.1);
    }
}

TEST(PlyBinaryBody, ByteOrderOfOneFloat) {
    // The explicit length 4 is needed because the literal contains zero bytes, at the first of
    // which a plain conversion would stop. Read with the high byte first, the bytes are
    // 0x3F800000, which is 1.0f.
    const std::string text = std::string("element vertex 1\nproperty float x\nend_header\n") + std::string("\x3F\x80\x00\x00", 4);
    DOM big;
    ASSERT_TRUE(ParseBinary(text, &big, true));
    EXPECT_EQ(ValuesOf(big, 0)[0].mFloat, 1.0f);
    DOM little;
    ASSERT_TRUE(ParseBinary(text, &little, false));
    // In the other order the same bytes are 0x0000803F, a tiny number of about 4.6e-41.
    EXPECT_NE(ValuesOf(little, 0)[0].mFloat, 1.0f);
}

TEST(PlyBinaryBody, BodyStartsAfterTheHeaderLineEnd) {
    // A body whose first byte is neither a line end nor a blank: with CR LF,
    // with blanks before the line end, and with a plain LF.
    for (const char* ending : {"\r\n", "  \r\n", "\n"}) {
        const std::string text = std::string("element vertex 1\r\nproperty uchar x\r\nproperty uchar y\r\nend_header") +
                                 ending + "\x07\x09";
        DOM dom;
        // The whole line end has to be consumed, but nothing after it. Stopping behind the CR
        // would give x the LF, 10, and shift 7 into y.
        ASSERT_TRUE(ParseBinary(text, &dom, false)) << ending;
        const std::vector<Value> v = ValuesOf(dom, 0);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[0].mUInt, 7u) << "line end " << (ending[0] == '\r' ? "CR LF" : "LF");
        EXPECT_EQ(v[1].mUInt, 9u);
    }
}

TEST(PlyBinaryBody, UnknownElementValuesAreSteppedOver) {
    std::string text =
        "element thing 1\nproperty short q\nproperty list uchar uchar r\n"
        "element vertex 1\nproperty uchar x\nend_header\n";
    text += std::string("\x01\x02\x03\xAA\xBB\xCC", 6) + "\x2A";
    DOM dom;
    // The unknown element takes six bytes: two for the short, one for the list count 3 and three
    // for the items. Its length depends on that count, so the count must be read even though the
    // values are dropped. The next byte, 0x2A, is the 42 of x.
    ASSERT_TRUE(ParseBinary(text, &dom, false));
    EXPECT_EQ(dom.mElementData[0].mNumInstances, 0u);
    ASSERT_EQ(ValuesOf(dom, 1).size(), 1u);
    EXPECT_EQ(ValuesOf(dom, 1)[0].mUInt, 42u);
}

TEST(PlyBinaryBody, MalformedBodiesFail) {
    // Some bodies get past a simple size check. Three floats need 12 bytes and fit into 16, but
    // two such elements need 24, so the second count must be held against what the first leaves
    // over. In the list-and-ushort case, two instances need at least 6 bytes and 7 are there; the
    // first takes 5, and the second has its zero count but only one byte for the ushort.
    struct Case {
        const char* what;
        std::string text;
        const char* log;
    } cases[] = {
        {"count beyond the data", "element vertex 1000\nproperty float x\nend_header\n" + std::string(8, '\1'),
         "declares 1000"},
        {"absurd count", "element vertex 4294967295\nproperty double x\nend_header\n" + std::string(64, '\1'),
         "declares 4294967295"},
        {"count beyond 32 bits", "element vertex 4294967297\nproperty double x\nend_header\n" + std::string(64, '\1'),
         "declares 4294967295"},
        {"counts of two elements together beyond the data",
         "element vertex 3\nproperty float x\nelement face 3\nproperty float y\nend_header\n" +
             std::string(16, '\1'),
         "element 'face' declares 3"},
        {"list beyond the data",
         "element face 1\nproperty list uint uchar vertex_indices\nend_header\n" + std::string("\xFF\xFF\xFF\xFF") +
             "abc",
         "runs past the end"},
        {"truncated inside a list",
         "element face 2\nproperty list uchar uchar vertex_indices\nend_header\n" + std::string("\x03\x01\x02\x03\x03\x01"),
         "runs past the end"},
        {"truncated at a scalar after a list",
         "element face 2\nproperty list uchar uchar vertex_indices\nproperty ushort m\nend_header\n" +
             std::string("\x02\x05\x06\x00\x00\x00\x00", 7),
         "ends inside instance 1"},
        {"unknown element beyond the data",
         "element thing 9\nproperty int q\nend_header\n" + std::string("\x01\x02\x03\x04"), "declares 9"},
    };
    for (const Case& c : cases) {
        // One text serves both byte orders because the list counts are single bytes or four times
        // 0xFF, which read the same either way.
        for (bool big : {false, true}) {
            for (bool inPlace : {false, true}) {
                ScopedTestLogger log;
                DOM dom;
                std::vector<char> buffer;
                // Both modes must refuse the same bodies with the same message, since the in-place
                // cursor later reads from the buffer itself.
                EXPECT_FALSE(inPlace ? ParseBinaryInPlace(c.text, &dom, big, &buffer) : ParseBinary(c.text, &dom, big))
                    << c.what << (inPlace ? " in place" : "");
                EXPECT_TRUE(log.record().contains(c.log)) << c.what;
            }
        }
    }
}

TEST(PlyBinaryBody, InPlaceCursorYieldsTheDecodedValues) {
    using namespace PlyTest;
    // In the second layout the double starts 6 bytes into the instance, after a float and two
    // uchars, so reading it must not rely on alignment. In the last one, 300 items exceed what a
    // uchar count could hold, and lists of changing length move everything that follows them.
    const std::vector<Elem> layouts = {
        // one type throughout, mixed scalar runs, a list between scalars,
        // several lists of other count types (one empty, one long)
        Elem{"vertex", {{"float", "x"}, {"float", "y"}, {"float", "z"}}, {{{1.5}, {-2}, {3}}, {{4}, {5}, {6.25}}}},
        Elem{"vertex",
             {{"float", "x"}, {"uchar", "red"}, {"uchar", "green"}, {"double", "u"}, {"short", "s"}},
             {{{0.5}, {255}, {7}, {0.1}, {-300}}, {{-8}, {0}, {1}, {1e300}, {32767}}}},
        Elem{"face",
             {{"int", "flags"}, {"int", "vertex_indices", "uchar"}, {"ushort", "material_index"}},
             {{{-1}, {0, 1, 2}, {3}}, {{7}, {4, 5, 6, 7}, {65535}}}},
        Elem{"face",
             {{"uint", "vertex_indices", "ushort"}, {"char", "other", "int"}, {"float", "w", "uint"}},
             {{{}, {-1, 2}, {0.5}},
              {std::vector<double>(300, 9.0), {}, {1, 2, 3}},
              {{4000000000.0}, {-128}, {}}}},
    };
    for (const Elem& layout : layouts) {
        for (bool big : {false, true}) {
            // The encoding given to Header does not matter, since its format line is cut off below
            // together with everything else before the first "element".
            const std::string header = Header({layout}, Encoding::Ascii);
            // The text after the format line, with the body in the byte order.
            const std::string text = header.substr(header.find("element")) +
                                     Body({layout}, big ? Encoding::BinaryBig : Encoding::BinaryLittle);
            DOM decoded, inPlace;
            std::vector<char> buffer;
            ASSERT_TRUE(ParseBinary(text, &decoded, big));
            ASSERT_TRUE(ParseBinaryInPlace(text, &inPlace, big, &buffer));
            EXPECT_EQ(inPlace.mElementData[0].mNumInstances, layout.rows.size());
            // The number of values must agree as well, although the in-place DOM leaves them in
            // the buffer.
            EXPECT_EQ(inPlace.mElementData[0].NumValues(), decoded.mElementData[0].NumValues());
            // The decoding parse serves as the reference. The walk covers list sizes and bit
            // patterns, and running both byte orders makes sure that one of them differs from the
            // machine's own.
            EXPECT_EQ(CursorWalk(inPlace, 0), CursorWalk(decoded, 0))
                << layout.props[0].name << (big ? " big" : " little") << " endian";
        }
    }
}

TEST(PlyValues, Conversions) {
    Value v;
    v.mInt = -1;
    EXPECT_EQ(PropertyInstance::ConvertValue<unsigned int>(v, EDataType_Int), 4294967295u);
    // Char and Int are both read from mInt, because narrow types are stored widened.
    EXPECT_EQ(PropertyInstance::ConvertValue<float>(v, EDataType_Char), -1.0f);
    v.mUInt = 4000000000u;
    // Taken as a signed int, the same bits would give -294967296.
    EXPECT_EQ(PropertyInstance::ConvertValue<float>(v, EDataType_UInt), 4000000000.0f);
    v.mFloat = 2.9f;
    EXPECT_EQ(PropertyInstance::ConvertValue<unsigned int>(v, EDataType_Float), 2u);
    v.mFloat = -2.9f;
    // The fraction is cut towards zero first, giving -2, which then wraps to 2^32 - 2. Casting a
    // negative float straight to unsigned is undefined in C++, so the way through a signed value
    // matters.
    EXPECT_EQ(PropertyInstance::ConvertValue<unsigned int>(v, EDataType_Float), 4294967294u);
    EXPECT_EQ(PropertyInstance::ConvertValue<int>(v, EDataType_Float), -2);
    v.mFloat = std::nanf("");
    // NaN has no integer value and its cast is undefined, so a fixed 0 is expected.
    EXPECT_EQ(PropertyInstance::ConvertValue<unsigned int>(v, EDataType_Float), 0u);
    v.mDouble = 1e300;
    // A number too large for the target also becomes 0 and is not held at the maximum.
    EXPECT_EQ(PropertyInstance::ConvertValue<unsigned int>(v, EDataType_Double), 0u);
    v.mDouble = 0.25;
    EXPECT_EQ(PropertyInstance::ConvertValue<float>(v, EDataType_Double), 0.25f);
    // The union still holds 0.25 here; an invalid type gives 0 whatever is stored.
    EXPECT_EQ(PropertyInstance::ConvertValue<float>(v, EDataType_Invalid), 0.0f);
    EXPECT_EQ(PropertyInstance::DefaultValue(EDataType_Double).mDouble, 0.0);

    const char* text = "12";
    const char* out = nullptr;
    // With an invalid type nothing is consumed: the call fails and the out pointer is set to the
    // start of the text.
    EXPECT_FALSE(PropertyInstance::ParseValue(text, &out, EDataType_Invalid, &v));
    EXPECT_EQ(out, text);
    EXPECT_FALSE(PropertyInstance::ParseValueBinary(text, &out, EDataType_Invalid, &v, false));
    EXPECT_EQ(out, text);
}

} // namespace
