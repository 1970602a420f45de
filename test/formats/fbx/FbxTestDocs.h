// Parsing of test documents held in memory.
#pragma once

#include "formats/fbx/FBXParser.h"

#include "support/TestFiles.h"

#include <memory>
#include <string>

namespace FbxTest {

/** The bytes of one document with its element tree, read as the importer reads files. */
struct ParsedDoc {
    std::string data;
    std::unique_ptr<Vorlix::FBX::Parser> parser;

    const Vorlix::FBX::Scope& Root() const { return parser->GetRootScope(); }
};

inline bool IsBinaryFile(const std::string& data) {
    return data.size() >= 18 && data.compare(0, 18, "Kaydara FBX Binary") == 0;
}

inline std::unique_ptr<ParsedDoc> ParseDoc(const std::string& data) {
    std::unique_ptr<ParsedDoc> doc(new ParsedDoc);
    VorlixTest::SaveSeed("fbx", data.data(), data.size());
    doc->data = data;
    doc->parser.reset(new Vorlix::FBX::Parser(doc->data.c_str(), doc->data.size(), IsBinaryFile(data)));
    return doc;
}

} // namespace FbxTest
