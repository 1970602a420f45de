// Tokenizing and parsing of test documents held in memory.
#pragma once

#include "formats/fbx/FBXParser.h"

#include <memory>
#include <string>

namespace FbxTest {

/** The bytes of one document with its tokens and element tree. */
struct ParsedDoc {
    std::string data;
    Vorlix::FBX::TokenList tokens;
    std::unique_ptr<Vorlix::FBX::Parser> parser;

    const Vorlix::FBX::Scope& Root() const { return parser->GetRootScope(); }
};

inline bool IsBinaryFile(const std::string& data) {
    return data.size() >= 18 && data.compare(0, 18, "Kaydara FBX Binary") == 0;
}

inline std::unique_ptr<ParsedDoc> ParseDoc(const std::string& data) {
    std::unique_ptr<ParsedDoc> doc(new ParsedDoc);
    doc->data = data;
    const bool binary = IsBinaryFile(data);
    if (binary) {
        Vorlix::FBX::TokenizeBinary(doc->tokens, doc->data.data(), doc->data.size());
    } else {
        Vorlix::FBX::Tokenize(doc->tokens, doc->data.c_str());
    }
    doc->parser.reset(new Vorlix::FBX::Parser(doc->tokens, binary));
    return doc;
}

} // namespace FbxTest
