// Helpers of the writer tests: scenes built in code, an in-memory file system
// that records what the writers write, and exports in one call.
#pragma once

#include <vorlix/Exporter.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include "support/SceneBuilders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ExportTest {

/** One mesh as plain lists; empty lists leave the mesh's array null. */
struct MeshData {
    std::string name;
    std::vector<vxVector3D> positions;
    std::vector<vxVector3D> normals;
    std::vector<vxVector3D> tangents, bitangents;
    std::vector<std::vector<vxVector3D>> uvs;        // sets 0, 1, ...; an empty set is left null
    std::vector<std::vector<vxColor4D>> colors;      // likewise
    std::vector<std::vector<unsigned int>> faces;
    unsigned int material = 0;
};

template <typename T>
T* CopyArray(const std::vector<T>& v) {
    if (v.empty()) return nullptr;
    T* out = new T[v.size()];
    for (size_t i = 0; i < v.size(); ++i) out[i] = v[i];
    return out;
}

inline vxMesh* BuildMesh(const MeshData& d) {
    vxMesh* m = new vxMesh();
    m->mName = d.name;
    m->mNumVertices = static_cast<unsigned int>(d.positions.size());
    m->mVertices = CopyArray(d.positions);
    m->mNormals = CopyArray(d.normals);
    m->mTangents = CopyArray(d.tangents);
    m->mBitangents = CopyArray(d.bitangents);
    for (size_t j = 0; j < d.uvs.size(); ++j) {
        m->mTextureCoords[j] = CopyArray(d.uvs[j]);
        m->mNumUVComponents[j] = d.uvs[j].empty() ? 0 : 2;
    }
    for (size_t j = 0; j < d.colors.size(); ++j) m->mColors[j] = CopyArray(d.colors[j]);
    m->mNumFaces = static_cast<unsigned int>(d.faces.size());
    if (!d.faces.empty()) {
        m->mFaces = new vxFace[d.faces.size()];
        for (size_t f = 0; f < d.faces.size(); ++f) {
            m->mFaces[f].mNumIndices = static_cast<unsigned int>(d.faces[f].size());
            m->mFaces[f].mIndices = CopyArray(d.faces[f]);
            unsigned int n = m->mFaces[f].mNumIndices;
            if (n) m->mPrimitiveTypes |= n > 3 ? static_cast<unsigned int>(vxPrimitiveType_POLYGON) : (1u << (n - 1));
        }
    }
    m->mMaterialIndex = d.material;
    return m;
}

inline vxMaterial* NamedMaterial(const std::string& name) {
    vxMaterial* mat = new vxMaterial();
    vxString s(name);
    mat->AddProperty(&s, VX_MATKEY_NAME);
    return mat;
}

/** A scene under construction; the root node refers to every mesh added
 *  with AddMesh unless it is given to a child node. */
class SceneBuilder {
public:
    SceneBuilder() : mScene(new vxScene()) {
        mScene->mRootNode = new vxNode();
        mScene->mRootNode->mName = std::string("root");
    }

    unsigned int AddMesh(const MeshData& d) {
        mMeshes.push_back(BuildMesh(d));
        return static_cast<unsigned int>(mMeshes.size() - 1);
    }
    unsigned int AddMaterial(vxMaterial* m) {
        mMaterials.push_back(m);
        return static_cast<unsigned int>(mMaterials.size() - 1);
    }
    /** A child of the root (or of parent) with the transformation and meshes. */
    vxNode* AddNode(const std::string& name, const vxMatrix4x4& transform, const std::vector<unsigned int>& meshes,
                    vxNode* parent = nullptr) {
        vxNode* node = new vxNode();
        node->mName = name;
        node->mTransformation = transform;
        SetMeshes(node, meshes);
        if (!parent) parent = mScene->mRootNode;
        node->mParent = parent;
        vxNode** children = new vxNode*[parent->mNumChildren + 1];
        for (unsigned int i = 0; i < parent->mNumChildren; ++i) children[i] = parent->mChildren[i];
        children[parent->mNumChildren] = node;
        delete[] parent->mChildren;
        parent->mChildren = children;
        ++parent->mNumChildren;
        return node;
    }
    static void SetMeshes(vxNode* node, const std::vector<unsigned int>& meshes) {
        delete[] node->mMeshes;
        node->mNumMeshes = static_cast<unsigned int>(meshes.size());
        node->mMeshes = CopyArray(meshes);
    }
    vxNode* Root() { return mScene->mRootNode; }

    /** The finished scene. The root refers to all meshes unless SetMeshes or
     *  AddNode was used for them; one default material when none was added. */
    std::unique_ptr<vxScene> Build(bool rootTakesAllMeshes = true) {
        if (mMaterials.empty()) mMaterials.push_back(NamedMaterial("DefaultMaterial"));
        mScene->mNumMeshes = static_cast<unsigned int>(mMeshes.size());
        mScene->mMeshes = CopyArray(mMeshes);
        mScene->mNumMaterials = static_cast<unsigned int>(mMaterials.size());
        mScene->mMaterials = CopyArray(mMaterials);
        if (rootTakesAllMeshes && !mScene->mRootNode->mNumMeshes) {
            std::vector<unsigned int> all;
            for (unsigned int i = 0; i < mMeshes.size(); ++i) all.push_back(i);
            SetMeshes(mScene->mRootNode, all);
        }
        mMeshes.clear();
        mMaterials.clear();
        return std::move(mScene);
    }

private:
    std::unique_ptr<vxScene> mScene;
    std::vector<vxMesh*> mMeshes;
    std::vector<vxMaterial*> mMaterials;
};

/** One triangle mesh with the given corners and no other data. */
inline MeshData Triangle(vxVector3D a, vxVector3D b, vxVector3D c) {
    MeshData d;
    d.positions = {a, b, c};
    d.faces = {{0, 1, 2}};
    return d;
}

// ---------------------------------------------------------------------------
/** Keeps every file written through it in memory, by name, and counts the
 *  Write calls per file. Files whose name is in `refuse` do not open; every
 *  Write after the first `failAfter` writes of a file writes nothing
 *  (-1: none fails). */
class RecordingIOSystem : public Vorlix::IOSystem {
public:
    struct Files {
        std::map<std::string, std::string> content;
        std::map<std::string, std::string> modes;
        std::map<std::string, int> writes;
        std::vector<std::string> order;  // names in the order they were opened
    };

    explicit RecordingIOSystem(std::shared_ptr<Files> files = std::make_shared<Files>()) : mFiles(std::move(files)) {}

    std::vector<std::string> refuse;
    int failAfter = -1;

    bool Exists(const char* path) const override { return mFiles->content.count(path) != 0; }
    char getOsSeparator() const override { return '/'; }
    Vorlix::IOStream* Open(const char* path, const char* mode) override {
        for (const std::string& r : refuse)
            if (r == path) return nullptr;
        if (!mode || mode[0] != 'w') return nullptr;
        mFiles->content[path].clear();
        mFiles->modes[path] = mode;
        mFiles->writes[path] = 0;
        mFiles->order.push_back(path);
        return new Stream(&mFiles->content[path], &mFiles->writes[path], failAfter);
    }
    void Close(Vorlix::IOStream* stream) override { delete stream; }

    const std::shared_ptr<Files>& files() const { return mFiles; }

private:
    class Stream : public Vorlix::IOStream {
    public:
        Stream(std::string* target, int* writes, int failAfter)
            : mTarget(target), mWrites(writes), mFailAfter(failAfter) {}
        size_t Read(void*, size_t, size_t) override { return 0; }
        size_t Write(const void* data, size_t size, size_t count) override {
            if (mFailAfter >= 0 && *mWrites >= mFailAfter) return 0;
            ++*mWrites;
            mTarget->append(static_cast<const char*>(data), size * count);
            return count;
        }
        vxReturn Seek(size_t, vxOrigin) override { return vxReturn_FAILURE; }
        size_t Tell() const override { return mTarget->size(); }
        size_t FileSize() const override { return mTarget->size(); }
        void Flush() override {}

    private:
        std::string* mTarget;
        int* mWrites;
        int mFailAfter;
    };

    std::shared_ptr<Files> mFiles;
};

/** The files of one export to memory, main file first. */
struct BlobResult {
    bool ok = false;
    std::string error;
    std::vector<std::pair<std::string, std::string>> files;  // (blob name, content)

    const std::string& main() const { return files.at(0).second; }
};

inline BlobResult ExportBlobs(const vxScene* scene, const char* format, unsigned int flags = 0) {
    Vorlix::Exporter exporter;
    BlobResult r;
    const vxExportDataBlob* blob = exporter.ExportToBlob(scene, format, flags);
    r.error = exporter.GetErrorString();
    r.ok = blob != nullptr;
    for (; blob; blob = blob->next) {
        r.files.emplace_back(std::string(blob->name.data, blob->name.length),
                             std::string(static_cast<const char*>(blob->data), blob->size));
    }
    return r;
}

/** The lines of a text, without their line ends ("" for empty lines). */
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

/** The lines of text that begin with prefix. */
inline std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : Lines(text))
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

using VorlixTest::Translation;

} // namespace ExportTest
