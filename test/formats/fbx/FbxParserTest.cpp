#include "FbxTestDocs.h"
#include "FbxTestWriter.h"

#include "support/ErrorText.h"

#include <gtest/gtest.h>

using namespace Vorlix::FBX;
using FbxTest::Node;
using FbxTest::ParseDoc;
using FbxTest::Value;
using VorlixTest::ErrorOf;

namespace {

std::string ParseError(const std::string& data) {
    return ErrorOf([&] { ParseDoc(data); });
}

TEST(FbxParser, TreeOfElements) {
    const auto doc = ParseDoc("K: 1, 2 {\n B: {}\n A: x\n B: y, , ,z\n C:\n B: ,w\n}\n");
    const Element* k = doc->Root()["K"];
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->Tokens().size(), 2u);
    const Scope& s = GetRequiredScope(*k);

    // Equal keys in file order, other keys in byte order.
    std::vector<std::string> keys;
    for (const auto& e : s.Elements()) keys.push_back(e.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"A", "B", "B", "B", "C"}));

    const Element* firstB = s["B"];
    ASSERT_NE(firstB, nullptr);
    EXPECT_TRUE(firstB->Tokens().empty());
    ASSERT_NE(firstB->Compound(), nullptr);
    EXPECT_TRUE(firstB->Compound()->Elements().empty());

    std::vector<size_t> valueCounts;
    for (auto range = s.FindAll("B"); range.first != range.second; ++range.first)
        valueCounts.push_back(range.first->second->Tokens().size());
    EXPECT_EQ(valueCounts, (std::vector<size_t>{0, 2, 1}));
    EXPECT_TRUE(s["C"]->Tokens().empty());
    EXPECT_EQ(s["Z"], nullptr);

    EXPECT_EQ(ErrorOf([&] { GetRequiredToken(*s["A"], 1); }), "FBX-Parser (TOK_KEY, line 3, col 3) missing token at index 1");
    EXPECT_EQ(ErrorOf([&] { GetRequiredElement(s, "Objects"); }), "FBX-Parser did not find required element \"Objects\"");
    EXPECT_EQ(ErrorOf([&] { GetRequiredScope(*s["A"]); }), "FBX-Parser (TOK_KEY, line 3, col 3) expected compound scope");
}

TEST(FbxParser, SyntaxErrors) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "FBX-Parser unexpected end of file"},
        {"K: 1 2\n", "FBX-Parser (TOK_DATA, line 2, col 0) unexpected token; expected bracket, comma or key"},
        {"K: {\n A: 1\n", "FBX-Parser (TOK_DATA, line 3, col 0) unexpected end of file, expected bracket, comma or key"},
        {"K: {\n A: 1,\n", "FBX-Parser (TOK_COMMA, line 2, col 6) unexpected end of file, expected closing bracket"},
        {"K: {\n A: {}\n", "FBX-Parser (TOK_CLOSE_BRACKET, line 2, col 6) unexpected end of file"},
        {"1, K: {}\n", "FBX-Parser (TOK_DATA, line 1, col 2) unexpected token, expected TOK_KEY"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseError(c.first), c.second) << c.first;
    }
    // A closing bracket at the top level ends the document.
    EXPECT_EQ(ParseError("K: {}\n}\n garbage"), "");
}

// The last element of a file may end with its value, with or without a line end.
TEST(FbxParser, FileEndsWithATopLevelValue) {
    for (const char* text : {"A: {}\nCreator: \"x\", 2\n", "A: {}\nCreator: \"x\", 2"}) {
        SCOPED_TRACE(text);
        const auto doc = ParseDoc(text);
        const Element* creator = doc->Root()["Creator"];
        ASSERT_NE(creator, nullptr);
        ASSERT_EQ(creator->Tokens().size(), 2u);
        EXPECT_EQ(ParseTokenAsInt(*creator->Tokens()[1]), 2);
    }
}

TEST(FbxParser, NestingDepthIsLimited) {
    auto nested = [](unsigned levels) {
        std::string s;
        for (unsigned i = 0; i < levels; ++i) s += "a:{";
        return s + std::string(levels, '}');
    };
    EXPECT_EQ(ParseError(nested(kMaxNestingDepth)), "");
    // The tokenizer refuses it first; the parser guards token lists of its own.
    EXPECT_NE(ParseError(nested(kMaxNestingDepth + 1)).find("nested too deeply"), std::string::npos);

    const char data[] = "{";
    TokenList tokens;
    for (unsigned i = 0; i <= kMaxNestingDepth; ++i) {
        tokens.emplace_back(data, data + 1, TOK_KEY, i);
        tokens.emplace_back(data, data + 1, TOK_OPEN_BRACKET, i);
    }
    EXPECT_NE(ErrorOf([&] { Parser p(tokens, true); }).find("elements nested too deeply"), std::string::npos);
}

// ---- one document in both encodings ----

std::vector<Node> SampleScene(bool compress) {
    std::vector<double> vertices;
    for (int i = 0; i < 300; ++i) vertices.push_back(0.25 * (i % 17) - 1.5);
    std::vector<int64_t> indices;
    for (int i = 0; i < 120; ++i) indices.push_back(i % 7 == 6 ? -(i % 50) - 1 : i % 50);
    return {
        Node("FBXHeaderExtension", {}, {Node("FBXVersion", {Value::I(7400)})}),
        Node("Objects", {},
             {Node("Geometry", {Value::L(1234567890123LL), Value::Name("Geometry", "Cube"), Value::S("Mesh")},
                   {Node("Vertices", {Value::Doubles(vertices, compress)}),
                    Node("PolygonVertexIndex", {Value::Ints(indices)}),
                    Node("Edges", {Value::Ints({}, compress)})}),
              Node("AnimationCurve", {Value::L(77), Value::Name("AnimCurve", ""), Value::S("")},
                   {Node("Default", {Value::D(-0.5)}), Node("KeyVer", {Value::I(-4008)}),
                    Node("KeyTime", {Value::Longs({0, 1924423250, 46186158000LL}, compress)}),
                    Node("KeyValueFloat", {Value::Floats({0.25, -1.5, 3}, compress)})}),
              Node("Model", {Value::L(42), Value::Name("Model", "Cube"), Value::S("Mesh")},
                   {Node("Version", {Value::I(232)}),
                    Node("Properties70", {},
                         {FbxTest::P("Lcl Translation", "Lcl Translation",
                                     {Value::D(1), Value::D(-2.5), Value::D(3)}),
                          FbxTest::P("Visibility", "bool", {Value::I(1)})})})}),
        Node("Connections", {}, {Node("C", {Value::S("OO"), Value::L(1234567890123LL), Value::L(42)})}),
    };
}

bool HasArray(const Node& n) {
    for (const Value& v : n.values)
        if (v.IsArray()) return true;
    return false;
}

// Checks the element tree against the nodes it was written from.
void ExpectTree(const Scope& scope, const std::vector<Node>& nodes, bool binary) {
    size_t elements = 0;
    for (const auto& e : scope.Elements()) {
        (void)e;
        ++elements;
    }
    ASSERT_EQ(elements, nodes.size());
    std::map<std::string, size_t> seen;
    for (const Node& n : nodes) {
        SCOPED_TRACE(n.name);
        auto range = scope.FindAll(n.name);
        for (size_t k = seen[n.name]++; k > 0; --k) ++range.first;
        ASSERT_NE(range.first, range.second);
        const Element& el = *range.first->second;
        ASSERT_EQ(el.Tokens().size(), n.values.size());
        for (size_t i = 0; i < n.values.size(); ++i) {
            const Value& v = n.values[i];
            const Token& t = *el.Tokens()[i];
            switch (v.kind) {
            case Value::Raw: break;
            case Value::Int32: EXPECT_EQ(ParseTokenAsInt(t), v.i); break;
            case Value::Int64: EXPECT_EQ(ParseTokenAsID(t), static_cast<uint64_t>(v.i)); break;
            case Value::Float64: EXPECT_EQ(ParseTokenAsFloat(t), static_cast<float>(v.d)); break;
            case Value::String: EXPECT_EQ(ParseTokenAsString(t), v.s); break;
            case Value::ObjectName:
                EXPECT_EQ(ParseTokenAsString(t), binary ? v.name + std::string("\0\x01", 2) + v.s : v.s + "::" + v.name);
                break;
            case Value::Int32Array: {
                std::vector<int> got;
                ParseVectorDataArray(got, el);
                EXPECT_EQ(std::vector<int64_t>(got.begin(), got.end()), v.ints);
                break;
            }
            case Value::Int64Array: {
                std::vector<uint64_t> got;
                ParseVectorDataArray(got, el);
                EXPECT_EQ(std::vector<int64_t>(got.begin(), got.end()), v.ints);
                break;
            }
            case Value::Float64Array:
            case Value::Float32Array: {
                std::vector<float> got;
                ParseVectorDataArray(got, el);
                ASSERT_EQ(got.size(), v.reals.size());
                for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], static_cast<float>(v.reals[k])) << k;
                break;
            }
            }
        }
        if (!HasArray(n)) { // a text array keeps its values in a scope
            ASSERT_EQ(el.Compound() != nullptr, n.scope);
            if (n.scope) ExpectTree(*el.Compound(), n.children, binary);
        }
    }
}

// Binary files in both byte orders, with 32-bit record fields (up to 7400)
// and with 64-bit ones (from 7500).
TEST(FbxEncodings, TextAndBinaryGiveTheSameTree) {
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed arrays" : "raw arrays");
        const std::vector<Node> scene = SampleScene(compress);
        const auto text = ParseDoc(FbxTest::WriteText(scene));
        EXPECT_FALSE(text->parser->IsBinary());
        ExpectTree(text->Root(), scene, false);
        for (uint32_t version : {7400u, 7500u}) {
            for (bool bigEndian : {false, true}) {
                SCOPED_TRACE(std::to_string(version) + (bigEndian ? " big-endian" : " little-endian"));
                FbxTest::BinaryLayout layout;
                layout.version = version;
                layout.bigEndian = bigEndian;
                const auto binary = ParseDoc(FbxTest::WriteBinary(scene, layout));
                EXPECT_TRUE(binary->parser->IsBinary());
                ExpectTree(binary->Root(), scene, true);
            }
        }
    }
}

} // namespace
