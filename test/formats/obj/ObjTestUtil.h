// Helpers of the OBJ tests: an in-memory file system and one-call imports.
#pragma once

#include "formats/obj/ObjFileImporter.h"
#include "formats/obj/ObjFileParser.h"

#include "core/MemoryIOSystem.h"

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

/** Files by name, served from memory; counts the streams it hands out. */
class MapIOSystem : public Vorlix::IOSystem {
public:
    std::map<std::string, std::string> files;
    mutable std::vector<std::string> opened;

    bool Exists(const char* path) const override { return files.count(path) != 0; }
    char getOsSeparator() const override { return '/'; }
    Vorlix::IOStream* Open(const char* path, const char* /*mode*/ = "rb") override {
        const auto it = files.find(path);
        if (it == files.end()) return nullptr;
        opened.push_back(path);
        uint8_t* copy = new uint8_t[it->second.size() + 1];
        std::memcpy(copy, it->second.data(), it->second.size());
        return new Vorlix::MemoryIOStream(copy, it->second.size(), true);
    }
    void Close(Vorlix::IOStream* stream) override { delete stream; }
};

/** Runs the parser over the text; material libraries come from io. */
inline std::unique_ptr<Vorlix::ObjFileParser> Parse(const std::string& text, Vorlix::IOSystem* io = nullptr) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return std::unique_ptr<Vorlix::ObjFileParser>(new Vorlix::ObjFileParser(buffer, "test.obj", io));
}

struct ImportResult {
    std::unique_ptr<vxScene> scene;
    std::string error;
};

/** Imports `text` as the file `name` through the reader frame, with the side files given. */
inline ImportResult Import(const std::string& text, const std::map<std::string, std::string>& sideFiles = {},
                           const std::string& name = "model.obj") {
    MapIOSystem io;
    io.files = sideFiles;
    io.files[name] = text;
    Vorlix::Importer importer;
    Vorlix::ObjFileImporter reader;
    ImportResult result;
    result.scene.reset(reader.ReadFile(&importer, name, &io));
    result.error = reader.GetErrorString();
    return result;
}

/** Pads the text with a comment so it passes the reader's minimum file size. */
inline std::string Padded(const std::string& text) {
    return text + "\n# padding to pass the size check\n";
}

inline std::string MaterialName(const vxMaterial* material) {
    vxString name;
    if (vxGetMaterialString(material, VX_MATKEY_NAME, &name) != vxReturn_SUCCESS) return "<none>";
    return std::string(name.data, name.length);
}

inline float MaterialFloat(const vxMaterial* material, const char* key, unsigned int type, unsigned int index) {
    float value = -12345.f;
    vxGetMaterialFloatArray(material, key, type, index, &value, nullptr);
    return value;
}

inline int MaterialInt(const vxMaterial* material, const char* key, unsigned int type, unsigned int index) {
    const vxMaterialProperty* property = nullptr;
    if (vxGetMaterialProperty(material, key, type, index, &property) != vxReturn_SUCCESS) return -12345;
    if (property->mType != vxPropertyTypeInfo_Integer || property->mDataLength < 4) return -54321;
    int value;
    std::memcpy(&value, property->mData, sizeof value);
    return value;
}

inline std::string MaterialTexture(const vxMaterial* material, vxTextureType type) {
    vxString path;
    if (vxGetMaterialString(material, VX_MATKEY_TEXTURE(type, 0), &path) != vxReturn_SUCCESS) return "";
    return std::string(path.data, path.length);
}

} // namespace ObjTest
