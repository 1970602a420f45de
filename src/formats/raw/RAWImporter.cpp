// RAW reader: the lines are parsed in place into groups of per-texture
// triangle lists, then each list becomes a mesh with a material of its own.
#include "formats/raw/RAWImporter.h"

#include "common/ParsingUtils.h"
#include "common/ScopedStream.h"
#include "common/fast_atof.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vorlix {

template <> const std::string LogFunctions<RAWImporter>::log_prefix = "RAW: ";

namespace {

// CanRead tests the extension with a literal of its own, so a change to the extension here must be
// made there too.
const vxImporterDesc kDescription = {
    "Raw Importer",
    "",
    "",
    "",
    vxImporterFlags_SupportTextFlavour,
    0,
    0,
    0,
    0,
    "raw",
};

// Serves as the mesh name for nine-number lines without a texture. BuildMaterial compares against
// it to pick the grey material, so both uses must keep the same text.
const char kDefaultTexture[] = "%default%";

// A sign, a digit, or a point before a digit (".5").
bool StartsNumber(const char* p) {
    // Reading p[1] stays inside the text, because it happens only when *p is a point and therefore
    // not the terminating NUL. A line that passes this test is treated as data and cannot name a
    // group.
    return *p == '+' || *p == '-' || IsDigit(*p) || (*p == '.' && IsDigit(p[1]));
}

using Group = RAWImporter::GroupInformation;
using Mesh = RAWImporter::MeshInformation;

// Groups and their meshes with name lookups, so that many groups or textures
// cost no quadratic search. The last mesh used is remembered: consecutive
// triangles usually share it, and then no name is copied.
class Collector {
public:
    // Triangles may come before the first group line, so a group has to exist from the start. This
    // also keeps mGroup a valid index at all times.
    Collector() { SelectGroup("<default>", 9); }

    // A name seen before reopens its group, so triangles from separate blocks of the same name end
    // up together. mGroups and mMeshIndex grow in step and share one index.
    void SelectGroup(const char* name, size_t length) {
        std::string key(name, length);
        const auto found = mGroupIndex.find(key);
        if (found != mGroupIndex.end()) {
            mGroup = found->second;
        } else {
            mGroup = mGroups.size();
            mGroupIndex.emplace(key, mGroup);
            mGroups.emplace_back(key);
            mMeshIndex.emplace_back();
        }
        // The remembered mesh belongs to the group just left. If it were kept, a triangle with the
        // same texture name would match it and land in the old group.
        mLastMesh = nullptr;
    }

    // Finds or creates the mesh of this name in the current group. The reference holds only until
    // the next call, since adding a mesh can move the others.
    Mesh& SelectMesh(const char* name, size_t length) {
        if (mLastMesh && mLastMesh->mName.size() == length &&
            std::memcmp(mLastMesh->mName.data(), name, length) == 0) {
            return *mLastMesh;
        }
        std::string key(name, length);
        Group& group = mGroups[mGroup];
        auto& index = mMeshIndex[mGroup];
        const auto found = index.find(key);
        size_t slot;
        if (found != index.end()) {
            slot = found->second;
        } else {
            slot = group.mMeshes.size();
            index.emplace(key, slot);
            group.mMeshes.emplace_back(key);
        }
        // Taken after the emplace_back, which may reallocate the vector and leave an earlier
        // pointer dangling.
        mLastMesh = &group.mMeshes[slot];
        return *mLastMesh;
    }

    // Groups without meshes are included, such as "<default>" when every triangle follows a group
    // line, so the caller has to skip them.
    std::vector<Group>& Groups() { return mGroups; }

private:
    std::vector<Group> mGroups;
    std::unordered_map<std::string, size_t> mGroupIndex;
    std::vector<std::unordered_map<std::string, size_t>> mMeshIndex;  // per group
    size_t mGroup = 0;
    Mesh* mLastMesh = nullptr;
};

// Needs NUL-terminated text, because the terminator is what ends the loop. Names are passed as
// pointer and length into that text, and the collector copies them only when it needs a key.
void ParseLines(const char* p, Collector& collector) {
    while (SkipSpacesAndLineEnd(&p)) {
        // Only the first word of such a line becomes the group name; the rest is dropped.
        if (!StartsNumber(p)) {
            const char* end = WordEnd(p);
            collector.SelectGroup(p, static_cast<size_t>(end - p));
            SkipToLineEnd(p);
            continue;
        }

        float data[12];
        unsigned int count = 0;
        // The limit keeps writes inside data. Anything after a twelfth number is skipped with the
        // rest of the line.
        while (count < 12) {
            SkipSpaces(&p);
            if (!StartsNumber(p)) break;
            p = fast_atoreal_move<float>(p, data[count++], true);
        }

        const char* name = kDefaultTexture;
        size_t nameLength = sizeof kDefaultTexture - 1;
        if (count == 9) {
            SkipSpaces(&p);
            if (!IsLineEnd(*p)) {
                name = p;
                nameLength = static_cast<size_t>(WordEnd(p) - p);
            }
        } else if (count == 12) {
            // The empty name gives coloured triangles a mesh apart from all nine-number lines,
            // whose names are never empty. Each mesh therefore has either no colours or one per
            // vertex. The pointer stays non-null for the comparison in SelectMesh.
            nameLength = 0;
        } else {
            // With any other count, such as 10, the line is logged and dropped, and reading goes
            // on with the next one.
            RAWImporter::LogError("A line may have either 9 or 12 floats and an optional texture");
            SkipToLineEnd(p);
            continue;
        }

        Mesh& mesh = collector.SelectMesh(name, nameLength);
        const float* v = data;
        if (count == 12) {
            // The colour applies to the whole triangle: "1 0 0 0 0 0 1 0 0 0 1 0" gives three red
            // vertices at (0,0,0), (1,0,0) and (0,1,0).
            const vxColor4D color(data[0], data[1], data[2], 1.0f);
            mesh.mColors.insert(mesh.mColors.end(), 3, color);
            v += 3;
        }
        for (int i = 0; i < 3; ++i, v += 3) mesh.mVertices.emplace_back(v[0], v[1], v[2]);
        SkipToLineEnd(p);
    }
}

// The index doubles as the material index, since InternReadFile stores the two side by side. The
// unique_ptr frees the half-built mesh if an allocation throws.
vxMesh* BuildMesh(const Mesh& source, unsigned int index) {
    std::unique_ptr<vxMesh> mesh(new vxMesh());
    mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
    mesh->mMaterialIndex = index;

    const size_t count = source.mVertices.size();
    // The cast loses nothing, because InternReadFile has already rejected meshes above
    // VX_MAX_VERTICES.
    mesh->mNumVertices = static_cast<unsigned int>(count);
    mesh->mVertices = new vxVector3D[count];
    std::copy(source.mVertices.begin(), source.mVertices.end(), mesh->mVertices);
    if (!source.mColors.empty() && source.mColors.size() == count) {
        mesh->mColors[0] = new vxColor4D[count];
        std::copy(source.mColors.begin(), source.mColors.end(), mesh->mColors[0]);
    }

    // The division is exact, as ParseLines adds three vertices per triangle. Vertices are not
    // shared, so face 2 gets the indices 6, 7 and 8.
    mesh->mNumFaces = static_cast<unsigned int>(count / 3);
    mesh->mFaces = new vxFace[mesh->mNumFaces];
    for (unsigned int i = 0; i < mesh->mNumFaces; ++i) {
        vxFace& face = mesh->mFaces[i];
        face.mIndices = new unsigned int[3]{3 * i, 3 * i + 1, 3 * i + 2};
        face.mNumIndices = 3;
    }
    return mesh.release();
}

vxMaterial* BuildMaterial(const std::string& texture) {
    std::unique_ptr<vxMaterial> material(new vxMaterial());
    vxColor4D diffuse(1.0f, 1.0f, 1.0f, 1.0f);
    // There are three cases: the default name gives plain grey, an empty name (coloured triangles)
    // gives white without a texture, and any other name gives white plus that texture path.
    if (texture == kDefaultTexture) {
        diffuse = vxColor4D(0.6f, 0.6f, 0.6f, 1.0f);
    } else if (!texture.empty()) {
        vxString path;
        path.Set(texture);
        material->AddProperty(&path, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
    }
    material->AddProperty(&diffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
    return material.release();
}

} // namespace

RAWImporter::RAWImporter() = default;

RAWImporter::~RAWImporter() = default;

bool RAWImporter::CanRead(const std::string& file, IOSystem* /*io*/, bool /*checkSignature*/) const {
    return SimpleExtensionCheck(file, "raw");
}

const vxImporterDesc* RAWImporter::GetInfo() const {
    return &kDescription;
}

void RAWImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    Collector collector;
    {
        // The collector keeps its own copies of names and numbers, so the text can be released
        // before the scene is built. The inner block likewise closes the stream before parsing.
        std::vector<char> text;
        {
            ScopedStream stream = OpenScoped(io, file);
            if (!stream) throw DeadlyImportError("Failed to open RAW file " + file + ".");
            TextFileToBuffer(stream.get(), text);
        }
        ParseLines(text.data(), collector);
    }

    const std::vector<GroupInformation>& groups = collector.Groups();
    size_t usedGroups = 0;
    size_t numMeshes = 0;
    // This first pass only counts and checks, so that a file that is too large or empty is refused
    // before any part of the scene is allocated.
    for (const GroupInformation& group : groups) {
        if (group.mMeshes.empty()) continue;
        ++usedGroups;
        numMeshes += group.mMeshes.size();
        for (const MeshInformation& mesh : group.mMeshes) {
            if (mesh.mVertices.size() > VX_MAX_VERTICES) {
                throw DeadlyImportError("RAW: A mesh holds more vertices than a mesh can take");
            }
        }
    }
    if (numMeshes == 0) throw DeadlyImportError("RAW: No meshes loaded. The file seems to be corrupt or empty.");

    vxNode* root = scene->mRootNode = new vxNode("<RawRoot>");
    scene->mMeshes = new vxMesh*[numMeshes]();
    scene->mMaterials = new vxMaterial*[numMeshes]();

    // With a single used group the root itself takes that group's name and meshes. With two or
    // more, each used group gets a child node.
    if (usedGroups > 1) {
        root->mChildren = new vxNode*[usedGroups]();
    }
    unsigned int meshIndex = 0;
    for (const GroupInformation& group : groups) {
        if (group.mMeshes.empty()) continue;

        vxNode* node = root;
        if (usedGroups > 1) {
            node = root->mChildren[root->mNumChildren++] = new vxNode();
            node->mParent = root;
        }
        // A name too long for a node leaves the node's name as it was.
        node->mName.Set(group.mName);
        node->mMeshes = new unsigned int[group.mMeshes.size()];
        for (const MeshInformation& source : group.mMeshes) {
            // Each count goes up only after its slot is filled, so if a later step throws, the
            // counts cover finished entries only.
            scene->mMeshes[meshIndex] = BuildMesh(source, meshIndex);
            ++scene->mNumMeshes;
            scene->mMaterials[meshIndex] = BuildMaterial(source.mName);
            ++scene->mNumMaterials;
            node->mMeshes[node->mNumMeshes++] = meshIndex++;
        }
    }
}

} // namespace Vorlix
