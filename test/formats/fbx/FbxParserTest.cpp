#include "FbxTestDocs.h"
#include "FbxTestWriter.h"

#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <ostream>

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

// Binary records make the tree the tokens would: a record without values or
// nested records wants something after it, which the end of the top-level
// list is not; elsewhere it is an element without values.
TEST(FbxParser, BinaryRecordsWithoutValues) {
    // The error names the key of the last record, where the tokenizer left it.
    auto lastKey = [](const std::string& data) {
        TokenList tokens;
        TokenizeBinary(tokens, data.data(), data.size());
        const Token* key = nullptr;
        for (const Token& t : tokens) key = t.Type() == TOK_KEY ? &t : key;
        return Util::AddTokenText("FBX-Parser", "unexpected end of file, expected closing bracket", key);
    };
    struct Case {
        const char* what;
        std::vector<Node> nodes;
        bool failsAtLastKey;
    };
    const std::vector<Case> cases = {
        {"last top-level record bare", {Node("A", {Value::I(1)}), Node("B")}, true},
        {"bare record before another", {Node("B"), Node("A", {Value::I(1)})}, false},
        {"bare record last in a nested list", {Node("K", {}, {Node("A", {Value::I(1)}), Node("B")})}, false},
        {"last top-level record with an empty nested list", {Node("B").WithScope()}, false},
    };
    for (uint32_t version : {7400u, 7500u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(version));
            const std::string data = FbxTest::WriteBinary(c.nodes, version);
            EXPECT_EQ(ParseError(data), c.failsAtLastKey ? lastKey(data) : "");
        }
        EXPECT_EQ(ParseError(FbxTest::WriteBinary({}, version)), "FBX-Parser unexpected end of file");
    }
    const auto doc = ParseDoc(FbxTest::WriteBinary({Node("K", {}, {Node("B"), Node("A", {Value::I(2)})})}));
    const Scope& k = GetRequiredScope(*doc->Root()["K"]);
    ASSERT_EQ(k.size(), 2u);
    EXPECT_EQ(k["B"]->ValueCount(), 0u);
    EXPECT_EQ(k["B"]->Compound(), nullptr);
    EXPECT_EQ(ParseTokenAsInt(k["A"]->FirstValue()), 2);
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

// ---- value tokens made from the file ----

struct ValueTok {
    std::string text;
    uint32_t line;
    uint32_t column;
    bool operator==(const ValueTok& o) const { return text == o.text && line == o.line && column == o.column; }
};

std::ostream& operator<<(std::ostream& os, const ValueTok& t) {
    return os << t.text << "@" << t.line << ":" << t.column;
}

// Every element's key and values in file order, as the tree makes them: the
// values all at once, and one at a time from the start.
void CollectValues(const Scope& scope, std::vector<ValueTok>& all, std::vector<ValueTok>& one) {
    std::vector<const Element*> order;
    for (const Element& el : scope) order.push_back(&el);
    for (const Element* el : order) {
        const Token& key = el->KeyToken();
        all.push_back({key.StringContents(), key.Line(), key.Column()});
        one.push_back(all.back());
        for (const Token* t : el->Tokens()) all.push_back({t->StringContents(), t->Line(), t->Column()});
        for (unsigned i = 0; i < el->ValueCount(); ++i) {
            const Token t = GetRequiredToken(*el, i);
            one.push_back({t.StringContents(), t.Line(), t.Column()});
        }
        if (el->Compound()) CollectValues(*el->Compound(), all, one);
    }
}

// The tree's keys and values carry the text and position (a binary token's
// offset) of the token stream.
void ExpectValuesOfTokens(const TokenList& tokens, const std::string& data) {
    std::vector<ValueTok> expected;
    for (const Token& t : tokens) {
        if (t.Type() == TOK_DATA || t.Type() == TOK_KEY) expected.push_back({t.StringContents(), t.Line(), t.Column()});
    }
    const auto doc = ParseDoc(data);
    std::vector<ValueTok> all, one;
    CollectValues(doc->Root(), all, one);
    EXPECT_EQ(all, expected);
    EXPECT_EQ(one, expected);
}

void ExpectValuesAsTokenized(const std::string& text) {
    TokenList tokens;
    Tokenize(tokens, text.c_str());
    ExpectValuesOfTokens(tokens, text);
}

// Lists of numbers are passed a block of bytes at a time: whatever stops a
// block, at any place in it or across two, the values and their positions
// are those of the token stream, and errors those of the tree built from it.
TEST(FbxParser, ListsPassedInBlocksKeepTheirTokens) {
    const std::vector<std::pair<const char*, std::string>> breaks = {
        {"two commas", ",,"},
        {"blank after a comma", ", "},
        {"blank before a comma", " ,"},
        {"line break", ",\n"},
        {"CR LF", ",\r\n"},
        {"tab", ",\t"},
        {"comment", ";c,1\n,"},
        {"string", ",\"a,b\","},
        {"word", ",x1,"},
        {"long word", ",12345678901234567890123,"},
        {"bracket", "{}\nL: 5,"},
        {"key", "\nL: 5,"},
        {"last value", "\n"},
    };
    const std::vector<std::pair<const char*, std::string>> ends = {
        {"line end", "\n"}, {"end of the buffer", ""}, {"comma at the end", ","}, {"scope", "\n}\n"}};
    for (const auto& b : breaks) {
        for (const auto& e : ends) {
            for (size_t at = 0; at < 40; ++at) {
                // Values of one to four digits, the break `at` bytes into the list.
                std::string list;
                for (int v = 1; list.size() < at; v = v * 7 % 9973) list += std::to_string(v) + ",";
                list.resize(at);
                if (list.empty() || list.back() == ',') list += "1";
                list += b.second;
                for (int v = 3; list.size() < at + 48; v = v * 13 % 9967) list += std::to_string(v) + ",";
                list += "-2.5e+3";
                const std::string text = std::string(e.first == std::string("scope") ? "S: {\nK: " : "K: ") + list + e.second;
                SCOPED_TRACE(std::string(b.first) + ", " + e.first + ", at " + std::to_string(at));
                // The tree built from the token stream, a token at a time, is the reference.
                const std::string expectedError = ErrorOf([&] {
                    TokenList tokens;
                    Tokenize(tokens, text.c_str());
                    Parser p(tokens, false);
                });
                EXPECT_EQ(ParseError(text), expectedError);
                if (!expectedError.empty()) continue;
                ExpectValuesAsTokenized(text);
            }
        }
    }
}

// Lists of values are read at once while the tree is built and their tokens
// made later from the file: they carry the text and position the tokenizer
// gives them, whatever separates them.
TEST(FbxParser, ValuesKeepTheirTokenizerPositions) {
    std::string many = "M: *301 {\n a: ";
    std::vector<int> manyValues;
    for (int i = 0; i < 300; ++i) {
        manyValues.push_back(i * 37 % 1000 - 500);
        many += std::to_string(manyValues.back()) + (i % 17 == 16 ? ",\n" : i % 23 == 22 ? ",\t" : ",");
    }
    manyValues.push_back(7);
    many += "7\n}\nN: 1\n";
    const std::vector<std::string> texts = {
        "K: 1,2,3,4,5\n",
        "K: 1, 2 ,3\t,\t4,\r\n5\n",
        "K: 1,\t2,\t 3 {\n}\nL:\t1,\t2,\t3\tZ: 4,  5,\t6 }\n",
        "K: 1,\n\t\t2,\n3 ; a comment, with commas\n, 4 {\n}\n",
        "K: \"a,b\", \"c\" ,d,\"\",e\n",
        "K: \"two\nlines\tand a tab\", 1;c\n,\t2\r\n",
        "K: 1;c,d\n,2 ;e\r\n\t, \"x\"\n",
        "K: \"q\",1,2\n",
        "K: 1,2,3}\n",
        "K: 1,2, ,3\n",
        "K: ,1,2\n",
        "K: 1,2,3",
        "K: 1.5e3,-.25,+7,0x10,1,2,nan,inf\n",
        "A: { a: 1,2,3 }\nB: *3 {\n\ta: 0.1,0.2,\n0.3\n}\nC: 1,2\n",
        "P: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",1.5,-2,3\n",
        many,
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        ExpectValuesAsTokenized(text);
    }

    // Arrays are read from the file where their values stand.
    const auto doc = ParseDoc(many + "B: *3 {\n\ta: 0.1,0.2,\n0.3\n}\n");
    std::vector<int> ints;
    ParseVectorDataArray(ints, *doc->Root()["M"]);
    EXPECT_EQ(ints, manyValues);
    std::vector<float> floats;
    ParseVectorDataArray(floats, *doc->Root()["B"]);
    EXPECT_EQ(floats, (std::vector<float>{0.1f, 0.2f, 0.3f}));
}

// The values after a key are read in one pass where they allow it; however
// the list ends, or fails, the tree and its errors are those built from the
// token stream.
TEST(FbxParser, ValueListsEndAsTheirTokensDo) {
    const std::vector<std::string> texts = {
        "K: 1, \"a\"\nL: 2\n",
        "K: 1, 2{\n}\n",
        "K: \"a\"{\n}\n",
        "S: {\n\tK: 1, 2}\n",
        "S: {\n\tK: \"a\"}\n",
        "K: 1, 2\n\t:\n",
        "K: 1, 2 :\n",
        "K: 1, 2:\n",
        "K: 1 2\n",
        "K: \"a\" \"b\"\n",
        "K: 1, 2\"b\"\n",
        "K: \"a\"b\n",
        "K: 1,,2\n",
        "K: \"a\",,2\n",
        "K: 1,\n}\n",
        "K: 1, \"open\n",
        "K: 1;c\n,2\n",
        "K: \"a\"; c\nL: 1\n",
        "K: \"a\" ;c\n, 2\n",
        "K: 1, 2",
        "K: 1, \"a\"",
        "K: 1, 2\n:",
        "K:\t\t1 ,\t\"x\ty\" ,\r\n\t2\n",
        "K: 1, \n\t2, \t\"a\", 3,4\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        TokenList tokens;
        const std::string tokenError = ErrorOf([&] { Tokenize(tokens, text.c_str()); });
        const std::string expectedError = !tokenError.empty() ? tokenError : ErrorOf([&] { Parser p(tokens, false); });
        EXPECT_EQ(ParseError(text), expectedError);
        if (expectedError.empty()) ExpectValuesOfTokens(tokens, text);
    }
}

// The same for binary records of many properties, in every layout.
TEST(FbxParser, BinaryValuesKeepTheirOffsets) {
    std::vector<Value> values;
    for (int i = 0; i < 40; ++i) {
        values.push_back(i % 4 == 0 ? Value::S("s" + std::to_string(i)) : i % 4 == 1 ? Value::D(i * 0.5)
                         : i % 4 == 2 ? Value::L(i)                                  : Value::Ints({i, -i}, i % 8 == 3));
    }
    const std::vector<Node> nodes = {Node("R", {}, {Node("P", values), Node("Q", {Value::I(5)}), Node("E").WithScope()}),
                                     Node("T", values)};
    for (uint32_t version : {7400u, 7500u}) {
        for (bool bigEndian : {false, true}) {
            SCOPED_TRACE(std::to_string(version) + (bigEndian ? " big-endian" : ""));
            FbxTest::BinaryLayout layout;
            layout.version = version;
            layout.bigEndian = bigEndian;
            const std::string data = FbxTest::WriteBinary(nodes, layout);
            TokenList tokens;
            TokenizeBinary(tokens, data.data(), data.size());
            ExpectValuesOfTokens(tokens, data);
        }
    }
}

// The whole file is tokenized before its tree counts: an error of the
// tokens anywhere goes before an error of the tree.
TEST(FbxParser, TokenizerErrorsComeFirst) {
    EXPECT_EQ(ParseError("K: 1 2\nB: \"x\n"), "FBX-Tokenize (line 3, col 1) non-terminated double quotes");
    EXPECT_EQ(ParseError("K: {\n A: 1\n}\n}\nB: a,,b\n"),
              "FBX-Tokenize (line 5, col 6) unexpected character, expected data token");
    EXPECT_EQ(ParseError("K: 1 2\nB: 3\n"), "FBX-Parser (TOK_DATA, line 2, col 0) unexpected token; expected bracket, comma or key");
}

// A scope of many elements finds them through its index: the first of a key
// in file order, all of a key in file order, every key in byte order.
TEST(FbxParser, LargeScopesFindTheirElements) {
    std::string text = "S: {\n";
    const std::vector<std::string> keys = {"P", "PP", "b", "P", "a", "P0", "Z", "PP", "P", "c", "a", "Pz", "p"};
    for (size_t i = 0; i < keys.size(); ++i) text += " " + keys[i] + ": " + std::to_string(i) + "\n";
    text += "}\n";
    const auto doc = ParseDoc(text);
    const Scope& s = GetRequiredScope(*doc->Root()["S"]);
    ASSERT_EQ(s.size(), keys.size());
    auto firstValue = [](const Element* el) { return ParseTokenAsInt(el->FirstValue()); };
    EXPECT_EQ(firstValue(s["P"]), 0);
    EXPECT_EQ(firstValue(s["PP"]), 1);
    EXPECT_EQ(firstValue(s["a"]), 4);
    EXPECT_EQ(firstValue(s["p"]), 12);
    EXPECT_EQ(s["Q"], nullptr);
    EXPECT_EQ(s[""], nullptr);

    std::vector<int> ps;
    for (auto range = s.FindAll("P"); range.first != range.second; ++range.first) ps.push_back(firstValue(range.first->second));
    EXPECT_EQ(ps, (std::vector<int>{0, 3, 8}));
    EXPECT_TRUE(s.FindAll("Q").empty());

    std::vector<std::string> sorted;
    std::vector<int> order;
    for (const auto& e : s.Elements()) {
        sorted.push_back(e.first);
        order.push_back(firstValue(e.second));
    }
    EXPECT_EQ(sorted, (std::vector<std::string>{"P", "P", "P", "P0", "PP", "PP", "Pz", "Z", "a", "a", "b", "c", "p"}));
    EXPECT_EQ(order, (std::vector<int>{0, 3, 8, 5, 1, 7, 11, 6, 4, 10, 2, 9, 12}));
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
