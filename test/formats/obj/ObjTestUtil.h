// Helpers of the OBJ tests: an in-memory file system and one-call imports.
#pragma once

#include "formats/obj/ObjFileImporter.h"
#include "formats/obj/ObjFileParser.h"

#include "support/ImportHelpers.h"

#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/material.h>
#include <vorlix/scene.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ObjTest {

using VorlixTest::MapIOSystem;
using VorlixTest::MaterialFloat;
using VorlixTest::MaterialInt;
using VorlixTest::MaterialName;
typedef VorlixTest::ReaderResult ImportResult;

/** Runs the parser over the text; material libraries come from io. */
inline std::unique_ptr<Vorlix::ObjFileParser> Parse(const std::string& text, Vorlix::IOSystem* io = nullptr) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return std::unique_ptr<Vorlix::ObjFileParser>(new Vorlix::ObjFileParser(buffer, "test.obj", io));
}

/** Imports `text` as the file `name` through the reader frame, with the side files given. */
inline ImportResult Import(const std::string& text, const std::map<std::string, std::string>& sideFiles = {},
                           const std::string& name = "model.obj") {
    return VorlixTest::ReadWith<Vorlix::ObjFileImporter>(text, sideFiles, name);
}

/** Pads the text with a comment so it passes the reader's minimum file size. */
inline std::string Padded(const std::string& text) {
    return text + "\n# padding to pass the size check\n";
}

inline std::string MaterialTexture(const vxMaterial* material, vxTextureType type) {
    vxString path;
    if (vxGetMaterialString(material, VX_MATKEY_TEXTURE(type, 0), &path) != vxReturn_SUCCESS) return "";
    return std::string(path.data, path.length);
}

} // namespace ObjTest
