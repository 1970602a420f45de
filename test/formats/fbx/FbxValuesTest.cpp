/*
 * Checks how values come out of parsed FBX documents: single tokens, number arrays, matrices and
 * property tables. Most tests build a small tree of records, write it as text or binary bytes in
 * memory, parse those bytes and pick one element to hand to the reading function under test. Text
 * and binary often share one body run twice, since both forms must give the same values. Failures
 * are compared by their message text. Two tests read many elements through one shared object, an
 * array decoding scope or a property store, and there the order of the reads is part of what is
 * checked.
 */
#include "FbxTestDocs.h"
#include "FbxTestWriter.h"

#include "formats/fbx/FBXProperties.h"

#include "support/ErrorText.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vorlix::FBX;
using FbxTest::Node;
using FbxTest::ParseDoc;
using FbxTest::Value;
using VorlixTest::ErrorOf;

namespace {

// The first element `key` below "R" of a document with one record R.
struct OneElement {
    std::unique_ptr<FbxTest::ParsedDoc> doc;
    const Element& el;
};

// Puts the children below a single record R, so First can reach them the same way whichever
// encoding was written.
std::unique_ptr<FbxTest::ParsedDoc> Wrap(const std::vector<Node>& children, bool binary) {
    const std::vector<Node> nodes = {Node("R", {}, children)};
    return ParseDoc(binary ? FbxTest::WriteBinary(nodes) : FbxTest::WriteText(nodes));
}

// Both lookups are dereferenced without a check, so the key must exist in the document. The result
// is a reference into the parsed document, which is why callers keep the document in a local
// variable while they use the element.
const Element& First(const FbxTest::ParsedDoc& doc, const std::string& key) {
    return *(*doc.Root()["R"]->Compound())[key];
}

TEST(FbxValues, TextScalars) {
    const auto doc = ParseDoc("R: {\n a: 12a, -12, +, 123abc, -5, \"\", word, \"x\" {}\n}\n");
    const TokenPtrList& t = First(*doc, "a").Tokens();
    EXPECT_EQ(ErrorOf([&] { ParseTokenAsInt(*t[0]); }), "FBX-Parser (TOK_DATA, line 2, col 8) failed to parse ID");
    EXPECT_EQ(ParseTokenAsInt(*t[1]), -12);
    // A lone sign has no digits and still reads as 0, without an error.
    EXPECT_EQ(ParseTokenAsInt(*t[2]), 0);
    // An ID tolerates trailing letters where an int does not: 123abc gives 123, while 12a above is
    // rejected. An ID must still begin with a digit, so -5 throws.
    EXPECT_EQ(ParseTokenAsID(*t[3]), 123u);
    EXPECT_THROW(ParseTokenAsID(*t[4]), std::invalid_argument);
    EXPECT_EQ(ParseTokenAsString(*t[5]), "");
    EXPECT_EQ(ErrorOf([&] { ParseTokenAsString(*t[6]); }),
              "FBX-Parser (TOK_DATA, line 2, col 38) expected double quoted string");
    EXPECT_EQ(ParseTokenAsString(*t[7]), "x");
    const char* err = nullptr;
    // The overload with an error pointer does not throw: it returns 0 and sets the message,
    // without the position that the throwing form puts in front. As 0 is also a valid value, a
    // caller has to look at the pointer.
    EXPECT_EQ(ParseTokenAsInt(*t[0], err), 0);
    EXPECT_STREQ(err, "failed to parse ID");
    EXPECT_EQ(ParseTokenAsInt(First(*doc, "a").KeyToken(), err), 0);
    EXPECT_STREQ(err, "expected TOK_DATA token");

    // Only the first 31 bytes of a number are read: the exponent is cut off.
    const auto longNumber = ParseDoc("R: {\n a: 0.5" + std::string(30, '0') + "e5 {}\n}\n");
    // The digits before the exponent already take 3 + 30 = 33 characters, so a cut after 31 falls
    // among the zeros. The value stays 0.5 instead of becoming 50000.
    EXPECT_EQ(ParseTokenAsFloat(*First(*longNumber, "a").Tokens()[0]), 0.5f);
    const auto comma = ParseDoc("R: {\n a: \"x\", 2,5e1 {}\n}\n");
    // The comma ends the token, so index 1 holds just 2, and 5e1 is a token of its own. A reader
    // that took the comma for a decimal sign would run on into the next value.
    EXPECT_EQ(ParseTokenAsFloat(*First(*comma, "a").Tokens()[1]), 2.0f);
}

TEST(FbxValues, BinaryScalars) {
    const auto doc = Wrap({Node("a", {Value::D(0.1), Value::I(-7), Value::L(1ll << 40), Value::S("s\0t")})}, true);
    const TokenPtrList& t = First(*doc, "a").Tokens();
    EXPECT_EQ(ParseTokenAsFloat(*t[0]), static_cast<float>(0.1));
    EXPECT_EQ(ParseTokenAsInt(*t[1]), -7);
    // 1 << 40 has no bits set in its low 32, so a read that kept only those would give 0.
    EXPECT_EQ(ParseTokenAsID(*t[2]), 1ull << 40);
    EXPECT_EQ(ParseTokenAsDim(*t[2]), size_t(1) << 40);
    EXPECT_EQ(ParseTokenAsString(*t[3]), "s");
    // Binary tokens carry a type code and are not converted: an int is refused as a float and as
    // an ID, and a double is refused as an int.
    const std::vector<std::pair<std::string, std::string>> errors = {
        {ErrorOf([&] { ParseTokenAsFloat(*t[1]); }), "failed to parse F(loat) or D(ouble), unexpected data type (binary)"},
        {ErrorOf([&] { ParseTokenAsInt(*t[0]); }), "failed to parse I(nt), unexpected data type (binary)"},
        {ErrorOf([&] { ParseTokenAsID(*t[1]); }), "failed to parse ID, unexpected data type, expected L(ong) (binary)"},
        {ErrorOf([&] { ParseTokenAsString(*t[1]); }), "failed to parse S(tring), unexpected data type (binary)"},
    };
    for (const auto& e : errors) {
        // Binary data has no lines, so the position is a byte offset. The number depends on how
        // the writer lays out the file, so only the text before it is compared.
        EXPECT_NE(e.first.find("FBX-Parser (TOK_DATA, offset 0x"), std::string::npos) << e.first;
        EXPECT_NE(e.first.find(e.second), std::string::npos) << e.first;
    }
}

std::string Raw32(std::initializer_list<uint32_t> values) {
    std::string out;
    for (uint32_t v : values) FbxTest::Put32(out, v);
    return out;
}

// A stream that fails to inflate: `packed` with two bytes changed.
std::string Damaged(std::string packed) {
    // XOR with a nonzero mask is certain to change a byte. A zlib stream opens with a two-byte
    // header, so index 2 is where its compressed blocks begin. The input needs at least three
    // bytes; the length stays the same.
    packed[packed.size() / 2] ^= 0x55;
    packed[2] ^= 0x7f;
    return packed;
}

TEST(FbxArrays, BinaryArraysAndTheirChecks) {
    const std::string one = Raw32({0x3f800000u}); // 1.0f
    const std::string seven = Raw32({0, 0, 0, 0, 0, 0, 0});
    // Three ints are 12 bytes once inflated. The cases below claim 3, 6 or 2 elements for this
    // same stream, so it fits exactly, is 12 bytes short, or still has 4 bytes left when the array
    // is full.
    const std::string packed = FbxTest::Deflate(Raw32({1, 2, 3}));
    const std::string corrupt = Damaged(packed);
    struct Case {
        const char* what;
        std::string property;
        std::string error; // empty: reads
        size_t size;
    };
    // The arguments after the type code are the element count, the encoding (0 raw, 1 compressed)
    // and the stored bytes. The largest count, 0x3fffffff, asks for 4294967292 bytes of ints,
    // which still fits in 32 bits, so the size computation does not overflow before the check.
    const std::vector<Case> cases = {
        {"raw", FbxTest::ArrayBytes('f', 1, 0, one), "", 1},
        {"compressed", FbxTest::ArrayBytes('i', 3, 1, packed), "", 3},
        {"count breaks the triple rule", FbxTest::ArrayBytes('f', 7, 0, seven),
         "number of floats is not a multiple of three (3) (binary)", 0},
        {"count 0 reads nothing, not even the code", FbxTest::ArrayBytes('i', 0, 0, ""), "", 0},
        {"wrong code", FbxTest::ArrayBytes('i', 3, 0, Raw32({1, 2, 3})), "expected float or double array (binary)", 0},
        {"short stream", FbxTest::ArrayBytes('i', 6, 1, packed),
         "compressed data section holds fewer bytes than its element count needs", 0},
        {"stream longer than the elements", FbxTest::ArrayBytes('i', 2, 1, packed),
         "failure decompressing compressed data section", 0},
        {"corrupt stream", FbxTest::ArrayBytes('i', 3, 1, corrupt), "failure decompressing compressed data section", 0},
        // 12 stored bytes can never inflate to 4 GiB: refused before allocating.
        {"count beyond what the stream can hold", FbxTest::ArrayBytes('i', 0x3fffffffu, 1, packed),
         "compressed data array claims more elements than its stored bytes can hold", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto doc = Wrap({Node("a", {Value::Bytes(c.property)})}, true);
        const Element& el = First(*doc, "a");
        // Sends the seven-float case to the vector reader, where the triple rule applies. An array
        // property has 13 bytes before its data: one for the code and three 4-byte fields. The
        // single raw float is 13 + 4 = 17 bytes and goes on to the scalar readers below; seven
        // floats make 41.
        if (c.property[0] == 'f' && c.property.size() != 13 + 4) {
            std::vector<vxVector3D> out;
            EXPECT_NE(ErrorOf([&] { ParseVectorDataArray(out, el); }).find(c.error), std::string::npos);
            continue;
        }
        // The std::string makes this compare the text; two char pointers would be compared by
        // address. The property holds ints, and reading them into floats must fail rather than
        // convert.
        if (c.what == std::string("wrong code")) {
            std::vector<float> out;
            EXPECT_NE(ErrorOf([&] { ParseVectorDataArray(out, el); }).find(c.error), std::string::npos);
            continue;
        }
        std::vector<int> ints;
        std::vector<float> floats;
        const std::string error = ErrorOf([&] {
            if (c.property[0] == 'f') ParseVectorDataArray(floats, el);
            else ParseVectorDataArray(ints, el);
        });
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
            // Just one of the two vectors is filled in a case and the other stays empty, so the
            // sum is the number of elements read.
            EXPECT_EQ(ints.size() + floats.size(), c.size);
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }

    // As an unsigned index, -1 would turn into 4294967295, so the reader has to reject it before
    // the conversion. This message carries no token position, so it can be compared whole.
    const auto negative = Wrap({Node("a", {Value::Ints({3, -1})})}, true);
    std::vector<unsigned int> indices;
    EXPECT_EQ(ErrorOf([&] { ParseVectorDataArray(indices, First(*negative, "a")); }),
              "FBX-Parser encountered negative integer index (binary)");
}

// Key times are mostly one array stored again: a stream of the same bytes
// reads as the one before, and only as long as it is the same and claims the
// same count; every other stream is inflated for itself.
TEST(FbxArrays, LongArraysStoredAgain) {
    // Writes each value as 64 bits, low word first, with a high word of 0.
    auto longs = [](std::initializer_list<uint32_t> values) {
        std::string out;
        for (uint32_t v : values) {
            FbxTest::Put32(out, v);
            FbxTest::Put32(out, 0);
        }
        return out;
    };
    const std::string packed = FbxTest::Deflate(longs({1, 2, 3}));
    const std::string other = FbxTest::Deflate(longs({1, 2, 4}));
    // With equal sizes, a reader that compared only the lengths would take one stream for the
    // other. The case with another stream would then wrongly give 1, 2, 3.
    ASSERT_EQ(packed.size(), other.size());
    struct Case {
        const char* what;
        std::string property;
        std::string error; // empty: reads `values`
        std::vector<int64_t> values;
    };
    // The order matters, as each case is read right after the one above it. Claiming 4 elements
    // needs 32 bytes where the stream holds 24, so it must fail although its bytes match the array
    // before it. The good stream follows each failure or change, to show that nothing wrong was
    // kept.
    const std::vector<Case> cases = {
        {"first", FbxTest::ArrayBytes('l', 3, 1, packed), "", {1, 2, 3}},
        {"the same again", FbxTest::ArrayBytes('l', 3, 1, packed), "", {1, 2, 3}},
        {"the same claiming more",
         FbxTest::ArrayBytes('l', 4, 1, packed), "compressed data section holds fewer bytes than its element count needs", {}},
        {"the same once more", FbxTest::ArrayBytes('l', 3, 1, packed), "", {1, 2, 3}},
        {"another of the same length", FbxTest::ArrayBytes('l', 3, 1, other), "", {1, 2, 4}},
        {"damaged", FbxTest::ArrayBytes('l', 3, 1, Damaged(packed)), "failure decompressing compressed data section", {}},
        {"the first again", FbxTest::ArrayBytes('l', 3, 1, packed), "", {1, 2, 3}},
    };
    std::vector<Node> children;
    for (size_t i = 0; i < cases.size(); ++i) {
        children.push_back(Node("a" + std::to_string(i), {Value::Bytes(cases[i].property)}));
    }
    const auto doc = Wrap(children, true);
    // Declared outside the loop, so that one scope covers all the reads in case order.
    const ArrayDecodingScope import(1 << 20);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // A new vector for each case, so values left from an earlier read can't make a later one
        // pass.
        std::vector<int64_t> out;
        const std::string error = ErrorOf([&] { ParseVectorDataArray(out, First(*doc, "a" + std::to_string(i))); });
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(out, c.values);
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

// Arrays of every code, small and larger than what is inflated in one piece,
// raw and compressed, in both byte orders, read back value for value.
TEST(FbxArrays, LargeArraysInEveryEncoding) {
    // Both sizes are multiples of three, because the doubles are also read as vectors: 12 values
    // give 4 vectors, 6000 give 2000. The larger size makes 48000 bytes of doubles.
    for (size_t n : {size_t(12), size_t(6000)}) {
        std::vector<double> reals;
        std::vector<int64_t> ints;
        std::vector<int64_t> longs;
        for (size_t i = 0; i < n; ++i) {
            reals.push_back(std::sin(0.01 * static_cast<double>(i)) * 100.0 + 1e-7 * static_cast<double>(i));
            // Stays between 0 and 100002, since these are read back as unsigned indices and a
            // negative one would throw. At i = 13 the product 102947 wraps to 2944.
            ints.push_back(static_cast<int64_t>(i * 7919 % 100003));
            // Starts at -5000000000, outside the 32-bit range, and turns positive at i = 4 with
            // 1158154400. Both signs and both halves of the 64-bit value are therefore covered.
            longs.push_back(static_cast<int64_t>(i) * 1539538600LL - 5000000000LL);
        }
        for (bool compress : {false, true}) {
            for (bool bigEndian : {false, true}) {
                SCOPED_TRACE(std::to_string(n) + (compress ? " compressed" : " raw") + (bigEndian ? " big-endian" : ""));
                FbxTest::BinaryLayout layout;
                layout.bigEndian = bigEndian;
                const std::vector<Node> nodes = {Node("R", {},
                                                      {Node("d", {Value::Doubles(reals, compress)}),
                                                       Node("f", {Value::Floats(reals, compress)}),
                                                       Node("i", {Value::Ints(ints, compress)}),
                                                       Node("l", {Value::Longs(longs, compress)})})};
                const auto doc = ParseDoc(FbxTest::WriteBinary(nodes, layout));
                std::vector<vxVector3D> vectors;
                ParseVectorDataArray(vectors, First(*doc, "d"));
                ASSERT_EQ(vectors.size(), n / 3);
                std::vector<float> floats;
                ParseVectorDataArray(floats, First(*doc, "f"));
                ASSERT_EQ(floats.size(), n);
                for (size_t i = 0; i < n; ++i) {
                    // Steps through x, y and z as three floats in a row: value 7 is component 1,
                    // the y, of vector 2. This relies on the members lying next to each other in
                    // that order. Exact equality holds because both sides narrow the same double
                    // to float.
                    EXPECT_EQ((&vectors[i / 3].x)[i % 3], static_cast<float>(reals[i])) << i;
                    EXPECT_EQ(floats[i], static_cast<float>(reals[i])) << i;
                }
                std::vector<unsigned int> indices;
                ParseVectorDataArray(indices, First(*doc, "i"));
                // Widened back to 64 bits so the two lists can be compared element by element.
                EXPECT_EQ(std::vector<int64_t>(indices.begin(), indices.end()), ints);
                std::vector<int64_t> times;
                ParseVectorDataArray(times, First(*doc, "l"));
                EXPECT_EQ(times, longs);
            }
        }
    }
}

TEST(FbxArrays, TextArrays) {
    const auto doc = ParseDoc("R: {\n"
                              " d: *6 {\n  a: 1,2,3,4,5,6,7,8,9\n }\n"
                              " v: *4 {\n  a: 1,2,3,4\n }\n"
                              " n: *2 {\n  a: 1,-2\n }\n"
                              " x: *99999999999 {\n  a: 1\n }\n"
                              " m: *1 {\n }\n"
                              " e: \n"
                              "}\n");
    std::vector<float> floats;
    ParseVectorDataArray(floats, First(*doc, "d"));
    EXPECT_EQ(floats.size(), 9u); // the dimension is only a hint
    // The dimension doesn't fit in 32 bits, yet the one listed value is read. The size of 1, after
    // 9 values in the same vector, shows that the target is replaced and not appended to.
    ParseVectorDataArray(floats, First(*doc, "x"));
    EXPECT_EQ(floats.size(), 1u);

    std::vector<vxVector3D> vectors;
    EXPECT_EQ(ErrorOf([&] { ParseVectorDataArray(vectors, First(*doc, "v")); }),
              "FBX-Parser (TOK_KEY, line 5, col 3) number of floats is not a multiple of three (3)");
    std::vector<vxVector2D> pairs;
    // The four values that fail as triples make two pairs, (1, 2) and (3, 4).
    ParseVectorDataArray(pairs, First(*doc, "v"));
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].x, 3.0f);

    std::vector<unsigned int> indices;
    EXPECT_EQ(ErrorOf([&] { ParseVectorDataArray(indices, First(*doc, "n")); }),
              "FBX-Parser encountered negative integer index");
    // Two different kinds of missing data: m has a dimension and braces but no list inside, while
    // e has no values at all. Column 3 is the colon that ends the key.
    EXPECT_EQ(ErrorOf([&] { ParseVectorDataArray(floats, First(*doc, "m")); }),
              "FBX-Parser (TOK_KEY, line 14, col 3) did not find required element \"a\"");
    EXPECT_EQ(ErrorOf([&] { ParseVectorDataArray(floats, First(*doc, "e")); }),
              "FBX-Parser (TOK_KEY, line 16, col 3) unexpected empty element");
}

TEST(FbxArrays, MatrixIsReadColumnByColumn) {
    std::vector<double> values;
    for (int i = 1; i <= 16; ++i) values.push_back(i);
    for (bool binary : {false, true}) {
        const auto doc = Wrap({Node("m", {Value::Doubles(values)}), Node("s", {Value::Doubles({1, 2})})}, binary);
        const vxMatrix4x4 m = ReadMatrix(First(*doc, "m"));
        // The letter is the row and the digit the column. The values 1 to 4 fill column 1 from a1
        // to d1, 5 begins column 2 at a2, and 13 begins column 4 at a4. Read row by row, a4 would
        // be 4 and b1 would be 5.
        EXPECT_EQ(m.a4, 13.0f);
        EXPECT_EQ(m.b4, 14.0f);
        EXPECT_EQ(m.c4, 15.0f);
        EXPECT_EQ(m.b1, 2.0f);
        EXPECT_EQ(m.a2, 5.0f);
        EXPECT_EQ(ErrorOf([&] { ReadMatrix(First(*doc, "s")); }), "FBX-Parser expected 16 matrix elements");
    }
}

// ---- property tables ----

TEST(FbxProperties, LookupCacheAndTemplates) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        // Has to exist before the tables are built, because the warnings checked below are logged
        // by their constructors.
        VorlixTest::ScopedTestLogger logger;
        using FbxTest::P;
        // Some records are wrong on purpose. The second Dup repeats a name, Q is not a P record,
        // and the P in Base has only two values, too few for its name to be read.
        const auto doc = Wrap(
            {Node("Props", {},
                  {P("Pos", "Lcl Translation", {Value::D(1), Value::D(2), Value::D(3)}),
                   P("Dup", "int", {Value::I(1)}), P("Dup", "int", {Value::I(2)}),
                   P("Hidden", "Unknown Type", {Value::I(5)}), P("Name", "KString", {Value::S("n")}),
                   P("Short", "Vector3D", {Value::D(1)}), P("Flag", "bool", {Value::I(3)}),
                   Node("Q", {Value::I(1)})}),
             Node("Templ", {}, {P("Hidden", "int", {Value::I(9)}), P("Mid", "double", {Value::D(0.5)})}),
             Node("Base", {}, {P("Deep", "ULongLong", {Value::L(77)}), Node("P", {Value::S("x"), Value::S("int")})})},
            binary);

        // The chain is built from its far end, as each table takes its fallback when constructed:
        // Props falls back to Templ, and Templ to Base.
        auto base = std::make_shared<const PropertyTable>(First(*doc, "Base"), nullptr);
        auto templ = std::make_shared<const PropertyTable>(First(*doc, "Templ"), base);
        const PropertyTable table(First(*doc, "Props"), templ);
        EXPECT_TRUE(logger.record().contains("duplicate property name, will hide previous value: Dup"));
        EXPECT_TRUE(logger.record().contains("expected only P elements in property table"));
        EXPECT_TRUE(logger.record().contains("could not read property name"));

        std::vector<NamedProperty> before;
        // Asked before any lookup. The list holds the table's own readable names in byte order,
        // with Dup once; Hidden and Short can't be read and are left out, as are the names of the
        // templates.
        table.UnparsedProperties(before);
        std::vector<std::string> names;
        for (const auto& p : before) names.push_back(std::string(p.name.text));
        EXPECT_EQ(names, (std::vector<std::string>{"Dup", "Flag", "Name", "Pos"}));

        const vxVector3D pos = PropertyGet<vxVector3D>(table, "Pos", vxVector3D());
        EXPECT_EQ(pos.x, 1.0f);
        EXPECT_EQ(pos.z, 3.0f);
        // Pos exists but holds a vector, so asking for a float gives the default and not the first
        // component.
        EXPECT_EQ(PropertyGet<float>(table, "Pos", -1.0f), -1.0f);
        EXPECT_EQ(PropertyGet<int>(table, "Dup", 0), 2);
        EXPECT_TRUE(PropertyGet<bool>(table, "Flag", false));
        EXPECT_EQ(PropertyGet<std::string>(table, "Name", ""), "n");
        // An unknown type hides the template's value of the same name.
        EXPECT_EQ(table.Get("Hidden"), nullptr);
        // Too few values for a vector: absent, nothing read past the record.
        EXPECT_EQ(table.Get("Short"), nullptr);
        // Mid comes from the template and Deep from the template's own template, so the lookup
        // follows the whole chain.
        EXPECT_EQ(PropertyGet<float>(table, "Mid", 0.0f), 0.5f);
        bool found = false;
        EXPECT_EQ(PropertyGet<uint64_t>(table, "Deep", found), 77u);
        EXPECT_TRUE(found);
        // found is still true from the call before, so this also shows that a failed lookup resets
        // it to false.
        EXPECT_EQ(PropertyGet<int>(table, "Nowhere", found), 0);
        EXPECT_FALSE(found);

        std::vector<NamedProperty> after;
        // The four names listed earlier have been looked up since, and a property that was read no
        // longer counts as unparsed.
        table.UnparsedProperties(after);
        EXPECT_TRUE(after.empty());
    }
}

// Names alike in their first bytes or their length, and names that begin
// another (a NUL is a byte like any other in a binary file), are told apart
// and listed in byte order.
TEST(FbxProperties, NamesAlikeInTheirFirstBytes) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        std::vector<std::string> names = {"RotationPivotX", "RotationOffset", "RotationPivot", "Rotation",
                                          "Rotatio",        "RotationPivotY", "Rota",          "rotation"};
        if (binary) {
            // The explicit lengths keep the NUL bytes, where a plain literal would end at the
            // first one. The second name is 8 bytes long, just like Rotation, and shares its first
            // four.
            names.push_back(std::string("Rotation\0", 9));
            names.push_back(std::string("Rota\0ion", 8));
        }
        std::vector<Node> records;
        for (size_t i = 0; i < names.size(); ++i) {
            // The value is the index of the name, so a lookup that lands on a similar name gives a
            // wrong number.
            records.push_back(FbxTest::P(names[i], "int", {Value::I(static_cast<int32_t>(i))}));
        }
        const auto doc = Wrap({Node("Props", {}, records)}, binary);
        const PropertyTable table(First(*doc, "Props"), nullptr);

        std::vector<NamedProperty> listed;
        table.UnparsedProperties(listed);
        std::vector<std::string> order;
        for (const NamedProperty& p : listed) order.push_back(std::string(p.name.text));
        std::vector<std::string> sorted = names;
        // std::string compares unsigned bytes and puts a prefix before the longer name: Rota comes
        // before Rotatio, and rotation last, as lower case follows upper case.
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(order, sorted);

        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(PropertyGet<int>(table, names[i], -1), static_cast<int>(i)) << i;
        }
        // Near misses: the first differs from a stored name in its last byte, the second is only a
        // beginning of several names, and the third is Rota with a NUL added.
        EXPECT_EQ(table.Get("RotationPivotZ"), nullptr);
        EXPECT_EQ(table.Get("Rot"), nullptr);
        EXPECT_EQ(table.Get(std::string("Rota\0", 5)), nullptr);
    }
}

// Tables read one after the other into one store, of names alike in number,
// order or beginning (short tables and long ones), each answer from their own
// records in byte order, also when a list of names comes back after others.
TEST(FbxProperties, TablesOfOneStoreSortedEachByItsNames) {
    // Twenty names from Longt down to Longa, in reverse of the order in which they have to be
    // listed.
    std::vector<std::string> longNames;
    for (char c = 't'; c >= 'a'; --c) {
        longNames.push_back(std::string("Long") + c);
    }
    std::vector<std::string> longOther = longNames;
    // The same names with Longq and Longi in each other's place, so only the order of the records
    // differs.
    std::swap(longOther[3], longOther[11]);
    std::vector<std::string> longRenamed = longNames;
    // Replaces Longm. The number of names is unchanged, but the new one sorts last instead of in
    // the middle.
    longRenamed[7] = "Longx";
    // Neighbours differ in one respect at a time: not at all, in order, in one name, or in length.
    // The last two bring back earlier lists after others have been read, so a remembered sort
    // order must be matched against the names themselves.
    const std::vector<std::vector<std::string>> tables = {
        {"c", "a", "b"},  {"c", "a", "b"}, {"a", "c", "b"}, {"c", "a", "d"}, {"c", "a"},
        {"c", "a", "b", "e"}, longNames, longNames, longOther, longRenamed, {"e", "d"},
        {"c", "a", "b"},  longNames,
    };
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        std::vector<Node> nodes;
        // Counts on across the tables, so no two records share a value. The first two tables have
        // the same names but hold 0, 1, 2 and 3, 4, 5, which exposes an answer taken from the
        // wrong table's records.
        int value = 0;
        for (size_t t = 0; t < tables.size(); ++t) {
            std::vector<Node> records;
            for (const std::string& name : tables[t]) {
                records.push_back(FbxTest::P(name, "int", {Value::I(value++)}));
            }
            nodes.push_back(Node("Props" + std::to_string(t), {}, records));
        }
        const auto doc = Wrap(nodes, binary);
        // Declared outside the loop so that it serves the tables in turn and outlives each of
        // them. Each encoding gets its own store along with its own document.
        PropertyTable::Store store;
        // Restarted so that the loop below assigns the same numbers as the one that wrote the
        // records.
        value = 0;
        for (size_t t = 0; t < tables.size(); ++t) {
            SCOPED_TRACE(t);
            const PropertyTable table(First(*doc, "Props" + std::to_string(t)), nullptr, &store);
            std::map<std::string, int> values;
            for (const std::string& name : tables[t]) {
                values[name] = value++;
            }
            std::vector<NamedProperty> listed;
            // Must come before the lookups below, since a property that has been read drops out of
            // this list.
            table.UnparsedProperties(listed);
            std::map<std::string, int> seen;
            std::vector<std::string> order;
            for (const NamedProperty& p : listed) {
                order.push_back(std::string(p.name.text));
                seen[order.back()] = p.value.IntValue();
            }
            std::vector<std::string> sorted = tables[t];
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(order, sorted);
            EXPECT_EQ(seen, values);
            for (const auto& entry : values) {
                EXPECT_EQ(PropertyGet<int>(table, entry.first, -1), entry.second) << entry.first;
            }
            EXPECT_EQ(table.Get("zz"), nullptr);
        }
    }
}

TEST(FbxProperties, BinaryLongTimeIsNotAFloat) {
    const auto doc = Wrap({Node("Props", {}, {FbxTest::P("T", "KTime", {Value::L(5)})})}, true);
    const PropertyTable table(First(*doc, "Props"), nullptr);
    // A binary KTime stored as a long makes the lookup itself throw, unlike a vector with too few
    // values, which simply counts as absent.
    EXPECT_NE(ErrorOf([&] { table.Get("T"); }).find("failed to parse F(loat) or D(ouble), unexpected data type (binary)"),
              std::string::npos);
}

} // namespace
