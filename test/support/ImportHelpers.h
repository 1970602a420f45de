// Helpers shared by the format tests: an in-memory file system, one-call
// imports through a reader or a whole importer (of a buffer or of a set of
// files), and material getters.
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/NormalPath.h"
#include "core/MemoryIOSystem.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace VorlixTest {

/** Files by name, served from memory; records the names it opened. */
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
        SaveSeed(path, it->second.data(), it->second.size());
        // An exact-size copy, so reads past the end show under ASan.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[it->second.size() + 1]);
        std::memcpy(copy.get(), it->second.data(), it->second.size());
        Vorlix::IOStream* stream = new Vorlix::MemoryIOStream(copy.get(), it->second.size(), true);
        copy.release();
        return stream;
    }
    void Close(Vorlix::IOStream* stream) override { delete stream; }
};

/** A MapIOSystem that resolves paths as a file system does ("a/./b", "x/../b" and "a//b" are
 *  "a/b"), and counts the opens of every file. */
class ResolvingIOSystem : public MapIOSystem {
public:
    std::map<std::string, size_t> opens;  // by the name in files

    bool Exists(const char* path) const override { return MapIOSystem::Exists(Vorlix::NormalPath(path).c_str()); }
    Vorlix::IOStream* Open(const char* path, const char* mode = "rb") override {
        const std::string name = Vorlix::NormalPath(path);
        Vorlix::IOStream* stream = MapIOSystem::Open(name.c_str(), mode);
        if (stream) ++opens[name];
        return stream;
    }
};

/** While one lives on a thread, the whole imports of these helpers (ReadFromMemory, MemoryImport,
 *  FileSetImport) run with no flags at all, as a user's first call does; the robustness loop
 *  (Robustness.h) validates every scene they return itself. */
class DefaultPathImports {
public:
    DefaultPathImports() : mOuter(Active()) { Active() = this; }
    ~DefaultPathImports() { Active() = mOuter; }
    DefaultPathImports(const DefaultPathImports&) = delete;
    DefaultPathImports& operator=(const DefaultPathImports&) = delete;

    /** An import left out steps other than the validation. */
    bool droppedSteps() const { return mDroppedSteps; }

    /** The flags an import of the helpers uses: its own, or none while one lives. */
    static unsigned int Flags(unsigned int flags) {
        DefaultPathImports* active = Active();
        if (!active) return flags;
        if (flags & ~vxProcess_ValidateDataStructure) active->mDroppedSteps = true;
        return 0;
    }

private:
    static DefaultPathImports*& Active() {
        static thread_local DefaultPathImports* active = nullptr;
        return active;
    }

    DefaultPathImports* mOuter;
    bool mDroppedSteps = false;
};

/** Integer keys an import sets on its importer before reading. */
using IntegerKeys = std::map<std::string, int>;
/** Anything else an import sets on its importer before reading. */
using ImporterSetup = std::function<void(Vorlix::Importer&)>;

/** The keys given a value of 0 or more; a negative value leaves a key at its default. */
inline IntegerKeys GivenKeys(std::initializer_list<std::pair<const char*, int>> keys) {
    IntegerKeys given;
    for (const auto& key : keys) {
        if (key.second >= 0) given[key.first] = key.second;
    }
    return given;
}

inline void ApplySettings(Vorlix::Importer& importer, const IntegerKeys& keys, const ImporterSetup& setup) {
    for (const auto& key : keys) importer.SetPropertyInteger(key.first.c_str(), key.second);
    if (setup) setup(importer);
}

/** Importer::ReadFileFromMemory, keeping the buffer as a fuzzing seed (see SaveSeed). */
inline const vxScene* ReadFromMemory(Vorlix::Importer& importer, const std::string& data, unsigned int flags,
                                     const char* hint) {
    SaveSeed(hint, data.data(), data.size());
    return importer.ReadFileFromMemory(data.data(), data.size(), DefaultPathImports::Flags(flags), hint);
}

struct ReaderResult {
    std::unique_ptr<vxScene> scene;
    std::string error;
    std::vector<std::string> opened;
};

/** Reads `text` as the file `name` through the reader frame of Reader, with the side files given. */
template <typename Reader>
ReaderResult ReadWith(const std::string& text, const std::map<std::string, std::string>& sideFiles,
                      const std::string& name, const ImporterSetup& setup = {}) {
    MapIOSystem io;
    io.files = sideFiles;
    io.files[name] = text;
    Vorlix::Importer importer;
    ApplySettings(importer, {}, setup);
    Reader reader;
    ReaderResult result;
    result.scene.reset(reader.ReadFile(&importer, name, &io));
    result.error = reader.GetErrorString();
    result.opened = io.opened;
    return result;
}

/** A whole import of a buffer by an importer that also knows Reader; validated by default. */
template <typename Reader>
struct MemoryImport {
    MemoryImport(const std::string& data, const char* hint, unsigned int flags = vxProcess_ValidateDataStructure,
                 const IntegerKeys& keys = {}, const ImporterSetup& setup = {}) {
        importer.RegisterLoader(new Reader());
        ApplySettings(importer, keys, setup);
        scene = ReadFromMemory(importer, data, flags, hint);
        error = importer.GetErrorString();
    }
    const vxMesh* mesh(unsigned int i = 0) const { return scene->mMeshes[i]; }

    Vorlix::Importer importer;
    const vxScene* scene = nullptr;
    std::string error;
};

/** As MemoryImport, but the buffer is kept as no fuzzing seed: for large hostile files, which would
 *  take the fuzzer seconds each run. */
template <typename Reader>
struct UnseededImport {
    UnseededImport(const std::string& data, const char* hint, unsigned int flags = vxProcess_ValidateDataStructure,
                   const IntegerKeys& keys = {}) {
        importer.RegisterLoader(new Reader());
        ApplySettings(importer, keys, {});
        scene = importer.ReadFileFromMemory(data.data(), data.size(), DefaultPathImports::Flags(flags), hint);
        error = importer.GetErrorString();
    }

    Vorlix::Importer importer;
    const vxScene* scene = nullptr;
    std::string error;
};

/** A whole import of the file `name` from the given files, by the readers of the test program;
 *  validated by default. */
struct FileSetImport {
    FileSetImport(const std::map<std::string, std::string>& files, const std::string& name,
                  const IntegerKeys& keys = {}, unsigned int flags = vxProcess_ValidateDataStructure,
                  const ImporterSetup& setup = {})
        : FileSetImport(new MapIOSystem(), files, name, keys, flags, setup) {}
    /** The same through a file system of the test's (which the importer takes over). */
    FileSetImport(MapIOSystem* fileSystem, const std::map<std::string, std::string>& files, const std::string& name,
                  const IntegerKeys& keys = {}, unsigned int flags = vxProcess_ValidateDataStructure,
                  const ImporterSetup& setup = {})
        : io(fileSystem) {
        io->files = files;
        importer.SetIOHandler(io);
        ApplySettings(importer, keys, setup);
        scene = importer.ReadFile(name, DefaultPathImports::Flags(flags));
        error = importer.GetErrorString();
    }
    /** The import opened the file. */
    bool opened(const std::string& file) const {
        for (const std::string& f : io->opened) {
            if (f == file) return true;
        }
        return false;
    }
    const vxMesh* mesh(unsigned int i = 0) const { return scene->mMeshes[i]; }

    Vorlix::Importer importer;
    MapIOSystem* io; // owned by the importer
    const vxScene* scene = nullptr;
    std::string error;
};

/** A file that must be refused, and a part of the error text it must give. */
struct BrokenFile {
    const char* what;
    std::string data;
    std::string error;
};

/** Every file is refused with no scene and an error text containing the expected part. */
template <typename Import>
void ExpectAllRefused(const std::vector<BrokenFile>& cases) {
    for (const BrokenFile& c : cases) {
        SCOPED_TRACE(c.what);
        Import imp(c.data);
        EXPECT_EQ(nullptr, imp.scene);
        EXPECT_FALSE(imp.error.empty());
        EXPECT_NE(std::string::npos, imp.error.find(c.error)) << imp.error;
    }
}

/** The error text of a reader asked for a file that does not exist. */
template <typename Reader>
std::string MissingFileError(const std::string& path) {
    Vorlix::Importer importer;
    Reader reader;
    MapIOSystem io;
    EXPECT_EQ(nullptr, reader.ReadFile(&importer, path, &io));
    return reader.GetErrorString();
}

inline void ExpectVector(const vxVector3D& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(x, v.x);
    EXPECT_FLOAT_EQ(y, v.y);
    EXPECT_FLOAT_EQ(z, v.z);
}

inline void ExpectColor(const vxColor4D& c, float r, float g, float b, float a) {
    EXPECT_FLOAT_EQ(r, c.r);
    EXPECT_FLOAT_EQ(g, c.g);
    EXPECT_FLOAT_EQ(b, c.b);
    EXPECT_FLOAT_EQ(a, c.a);
}

/** The string property, "<none>" when missing. */
inline std::string MaterialString(const vxMaterial* material, const char* key, unsigned int type, unsigned int index) {
    vxString value;
    if (vxGetMaterialString(material, key, type, index, &value) != vxReturn_SUCCESS) return "<none>";
    return std::string(value.data, value.length);
}

inline std::string MaterialName(const vxMaterial* material) {
    return MaterialString(material, VX_MATKEY_NAME);
}

/** The colour property, all -1 when missing. */
inline vxColor4D MaterialColor(const vxMaterial* material, const char* key, unsigned int type, unsigned int index) {
    vxColor4D c(-1.f, -1.f, -1.f, -1.f);
    vxGetMaterialColor(material, key, type, index, &c);
    return c;
}

/** The float property, -12345 when missing. */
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

} // namespace VorlixTest
