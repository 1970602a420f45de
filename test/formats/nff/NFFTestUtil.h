// Helpers of the NFF tests: an in-memory file system and one-call imports.
#pragma once

#include "formats/nff/NFFImporter.h"

#include "core/MemoryIOSystem.h"

#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/material.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NFFTest {

/** Files by name, served from memory; records the names it opened. */
class MapIOSystem : public Vorlix::IOSystem {
public:
    std::map<std::string, std::string> files;
    std::vector<std::string> opened;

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

struct ImportResult {
    std::unique_ptr<vxScene> scene;
    std::string error;
    std::vector<std::string> opened;
};

/** Imports `text` as the file `name` through the reader frame, with the side files given. */
inline ImportResult Import(const std::string& text, const std::map<std::string, std::string>& sideFiles = {},
                           const std::string& name = "model.nff") {
    MapIOSystem io;
    io.files = sideFiles;
    io.files[name] = text;
    Vorlix::Importer importer;
    Vorlix::NFFImporter reader;
    ImportResult result;
    result.scene.reset(reader.ReadFile(&importer, name, &io));
    result.error = reader.GetErrorString();
    result.opened = io.opened;
    return result;
}

inline std::string MaterialString(const vxMaterial* material, const char* key, unsigned int type,
                                  unsigned int index) {
    vxString value;
    if (vxGetMaterialString(material, key, type, index, &value) != vxReturn_SUCCESS) return "<none>";
    return std::string(value.data, value.length);
}

inline vxColor4D MaterialColor(const vxMaterial* material, const char* key, unsigned int type, unsigned int index) {
    vxColor4D c(-1.f, -1.f, -1.f, -1.f);
    vxGetMaterialColor(material, key, type, index, &c);
    return c;
}

inline float MaterialFloat(const vxMaterial* material, const char* key, unsigned int type, unsigned int index) {
    float value = -12345.f;
    vxGetMaterialFloatArray(material, key, type, index, &value, nullptr);
    return value;
}

/** The integer property, -12345 when missing, -54321 when not an integer. */
inline int MaterialInt(const vxMaterial* material, const char* key, unsigned int type, unsigned int index) {
    const vxMaterialProperty* property = nullptr;
    if (vxGetMaterialProperty(material, key, type, index, &property) != vxReturn_SUCCESS) return -12345;
    if (property->mType != vxPropertyTypeInfo_Integer || property->mDataLength < 4) return -54321;
    int value;
    std::memcpy(&value, property->mData, sizeof value);
    return value;
}

inline bool HasProperty(const vxMaterial* material, const char* key, unsigned int type, unsigned int index) {
    const vxMaterialProperty* property = nullptr;
    return vxGetMaterialProperty(material, key, type, index, &property) == vxReturn_SUCCESS;
}

inline std::vector<std::string> ChildNames(const vxNode* node) {
    std::vector<std::string> names;
    for (unsigned int i = 0; i < node->mNumChildren; ++i) names.emplace_back(node->mChildren[i]->mName.data);
    return names;
}

inline ::testing::AssertionResult Near(const vxVector3D& actual, const vxVector3D& expected, float eps = 1e-5f) {
    if (std::fabs(actual.x - expected.x) <= eps && std::fabs(actual.y - expected.y) <= eps &&
        std::fabs(actual.z - expected.z) <= eps) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z
                                         << ") is not (" << expected.x << ", " << expected.y << ", " << expected.z
                                         << ")";
}

inline ::testing::AssertionResult Near(const vxColor4D& actual, const vxColor4D& expected, float eps = 1e-5f) {
    if (std::fabs(actual.r - expected.r) <= eps && std::fabs(actual.g - expected.g) <= eps &&
        std::fabs(actual.b - expected.b) <= eps && std::fabs(actual.a - expected.a) <= eps) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.r << ", " << actual.g << ", " << actual.b << ", "
                                         << actual.a << ") is not (" << expected.r << ", " << expected.g << ", "
                                         << expected.b << ", " << expected.a << ")";
}

} // namespace NFFTest
