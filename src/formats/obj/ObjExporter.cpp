/*
 * Turns a scene into Wavefront OBJ geometry and a matching MTL material text. The constructor does
 * the gathering: it names the materials, walks the node tree, records each use of a mesh with its
 * vectors put into shared pools, and builds the material text. Equal positions, texture
 * coordinates or normals share one pool entry, and the faces refer to entries by numbers that
 * start at 1, with 0 for none. Writing only reads what was gathered, so malformed scenes are
 * refused with an exception before any output starts.
 */
#include "formats/obj/ObjExporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>
#include <vorlix/version.h>

#include "common/DirectionTransform.h"
#include "common/Hash.h"
#include "common/ProjectInfo.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace Vorlix {

namespace {

const char* const kHomePage = VX_PROJECT_WEB_ADDRESS;

// Bits that make equal components equal: -0 becomes +0 and every NaN one NaN.
inline uint32_t KeyBits(float f) {
    if (f == 0.f) return 0u;
    // A NaN is not equal even to itself, so a comparison of floats would add a new entry for each
    // one. As fixed bits it is found again.
    if (std::isnan(f)) return 0x7fc00000u;
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

inline uint64_t Mix(uint64_t h) {
    return MixBits64(h);
}

inline uint64_t HashKey(uint32_t x, uint32_t y, uint32_t z) {
    // x and y fill the 64 bits between them, and z is mixed on its own before it joins them. The
    // map uses the low bits as slot number and the high half as tag, so both halves have to depend
    // on all three components.
    return Mix((static_cast<uint64_t>(x) << 32 | y) ^ Mix(z + 0x9E3779B97F4A7C15ull));
}

std::string ToString(const vxString& s) {
    return std::string(s.data, s.length);
}

// A world-space position: the upper three rows of the matrix applied to the point.
struct PointTransform {
    // Only a reference is held, so the matrix must outlive the transform; in AddMesh it does. The
    // bottom row of the matrix is not used and there is no division by w.
    const vxMatrix4x4& m;
    vxVector3D operator()(const vxVector3D& p) const {
        return vxVector3D(m.a1 * p.x + m.a2 * p.y + m.a3 * p.z + m.a4, m.b1 * p.x + m.b2 * p.y + m.b3 * p.z + m.b4,
                          m.c1 * p.x + m.c2 * p.y + m.c3 * p.z + m.c4);
    }
};

// Lets FillPool handle texture coordinates with the same code as positions, passing each value
// through by reference.
struct NoTransform {
    const vxVector3D& operator()(const vxVector3D& v) const { return v; }
};

// A material or group name that a reader takes as one word: white space, the
// other controls and the comment character become '_'.
std::string OneWordName(std::string name) {
    for (char& c : name) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // replaced as if they were controls, which would ruin UTF-8 names. "my mat#1" becomes
        // "my_mat_1".
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= ' ' || u == 0x7f || c == '#') c = '_';
    }
    return name;
}

} // namespace

// ---------------------------------------------------------------------------
ObjExporter::vecIndexMap::vecIndexMap() {
    // The number of slots must be a power of two, because mMask is used in place of a division. It
    // starts as one and is only ever doubled.
    Rehash(1024);
}

// Makes room for n further vectors, even if all are new, so that getIndex does not rebuild the
// table while they are added. The table stays at most half full: 300 vectors and 400 more need
// 1400 slots, so 1024 grow to 2048.
void ObjExporter::vecIndexMap::Reserve(size_t n) {
    const size_t wanted = mVectors.size() + n;
    if (wanted * 2 <= mSlots.size()) return;
    size_t slots = mSlots.size();
    while (slots < wanted * 2) slots *= 2;
    mVectors.reserve(wanted);
    Rehash(slots);
}

// Builds the table again from the vectors, whose order and numbers do not change. They are known
// to be distinct, so each one takes the first free slot without a comparison.
void ObjExporter::vecIndexMap::Rehash(size_t slots) {
    mSlots.assign(slots, 0u);
    mMask = slots - 1;
    for (size_t i = 0; i < mVectors.size(); ++i) {
        const vxVector3D& v = mVectors[i];
        const uint64_t hash = HashKey(KeyBits(v.x), KeyBits(v.y), KeyBits(v.z));
        size_t h = static_cast<size_t>(hash) & mMask;
        while (mSlots[h]) h = (h + 1) & mMask;
        // A slot holds the upper half of the hash and, below it, the vector's number counted from
        // 1. The number is never 0, so a slot of 0 can mean empty.
        mSlots[h] = (hash & 0xffffffff00000000ull) | static_cast<uint64_t>(i + 1);
    }
}

// Gives the place where a lookup of v will start, for fetching it early. The address holds until
// the next Rehash.
const void* ObjExporter::vecIndexMap::SlotOf(const vxVector3D& v) const {
    const uint64_t hash = HashKey(KeyBits(v.x), KeyBits(v.y), KeyBits(v.z));
    return mSlots.data() + (static_cast<size_t>(hash) & mMask);
}

// Returns the number of v counted from 1, adding it when it is new. The search goes from slot to
// slot until it meets an equal vector or an empty slot. It ends because the table is never full,
// and an empty slot proves absence because nothing is ever removed.
uint32_t ObjExporter::vecIndexMap::getIndex(const vxVector3D& v) {
    const uint32_t x = KeyBits(v.x), y = KeyBits(v.y), z = KeyBits(v.z);
    const uint64_t hash = HashKey(x, y, z);
    const uint64_t tag = hash & 0xffffffff00000000ull;
    size_t h = static_cast<size_t>(hash) & mMask;
    for (;;) {
        const uint64_t slot = mSlots[h];
        if (!slot) break;
        // The tag settles most mismatches within the slot itself; the vector is loaded only when
        // the upper half of the hash agrees.
        if ((slot & 0xffffffff00000000ull) == tag) {
            const uint32_t entry = static_cast<uint32_t>(slot);
            const vxVector3D& e = mVectors[entry - 1];
            if (KeyBits(e.x) == x && KeyBits(e.y) == y && KeyBits(e.z) == z) return entry;
        }
        h = (h + 1) & mMask;
    }
    // The highest number given out is 0xfffffffe. AddMesh relies on this, as it uses 0xffffffff
    // for a vertex that is seen but not yet numbered.
    if (mVectors.size() >= 0xffffffffu - 1) throw DeadlyImportError("OBJ export: too many distinct vectors");
    // The vector is stored as it came, so when -0 and +0 meet in one entry, the first of them is
    // what gets written.
    mVectors.push_back(v);
    const uint32_t index = static_cast<uint32_t>(mVectors.size());
    mSlots[h] = tag | index;
    // The table grows as soon as it is more than half full: the 513th vector turns 1024 slots into
    // 2048. The number returned is not affected.
    if (mVectors.size() * 2 > mSlots.size()) Rehash(mSlots.size() * 2);
    return index;
}

// ---------------------------------------------------------------------------
void ExportSceneObj(const char* path, IOSystem* io, const vxScene* scene) {
    // The whole scene is checked and gathered here, before either file is written, so a malformed
    // scene throws without leaving half an export.
    const ObjExporter exporter(path, scene);
    WriteOutputFile(io, path ? path : "", "wt", ".obj", [&](TextOutput& out) { exporter.WriteGeometryFile(out); });
    const TextOutput& mtl = exporter.GetMtlOutput();
    WriteOutputFile(io, exporter.GetMaterialLibFileName(), "wt", ".mtl",
                    [&](TextOutput& out) { out.Append(mtl.data(), mtl.size()); });
}

ObjExporter::ObjExporter(const char* path, const vxScene* scene) : mFileName(path ? path : ""), mScene(scene) {
    if (!scene) throw DeadlyImportError("OBJ export: no scene given");
    if (!scene->mRootNode) throw DeadlyImportError("OBJ export: the scene has no root node");
    if (scene->mNumMeshes && !scene->mMeshes) throw DeadlyImportError("OBJ export: the scene has no mesh array");
    // The names must come first: AddMesh keeps pointers to the elements of mMaterialNames, and
    // WriteMaterialFile writes the same strings. The list must not change afterwards.
    MakeMaterialNames();
    // SIZE_MAX marks a mesh that no node has used yet; AddMesh replaces it at the first use.
    mMeshAttributeOffset.assign(scene->mNumMeshes, SIZE_MAX);
    AddNode(scene->mRootNode, vxMatrix4x4());
    // The scratch lists are not needed any more.
    std::vector<uint32_t>().swap(mFirstUse);
    std::vector<vxVector3D>().swap(mFirstUseValues);
    WriteMaterialFile();
}

// Writes the geometry afresh on each call, while the material text was finished by the
// constructor.
std::string ObjExporter::GetObjText() const {
    TextOutput out;
    WriteGeometryFile(out);
    return out.str();
}

std::string ObjExporter::GetMtlText() const {
    return mMtlText.str();
}

std::string ObjExporter::GetMaterialLibFileName() const {
    // The ending is added to the full file name and replaces nothing: "out/house.obj" gives
    // "out/house.obj.mtl".
    return mFileName + ".mtl";
}

std::string ObjExporter::GetMaterialLibName() const {
    const std::string file = GetMaterialLibFileName();
    // The folder is cut off, so that "out/house.obj.mtl" is named as "house.obj.mtl" and the two
    // files can be moved together.
    const size_t slash = file.find_last_of("/\\");
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

void ObjExporter::WriteHeader(TextOutput& out) const {
    out.Append("# File produced by Tolvane (").Append(kHomePage).Append(")\n");
    out.Append("# (vorlix v")
        .AppendUInt(vxGetVersionMajor())
        .Append('.')
        .AppendUInt(vxGetVersionMinor())
        .Append('.')
        .AppendUInt(vxGetVersionRevision())
        .Append(")\n\n");
}

// Gives each material index one name, null materials included, so that a mesh's material index can
// be used directly. No two names are equal, since "usemtl" finds its material by name alone.
void ObjExporter::MakeMaterialNames() {
    mMaterialNames.reserve(mScene->mNumMaterials);
    std::unordered_set<std::string> taken;
    // Remembers for each repeated name the number to try next, so a long run of equal names does
    // not count up from 2 each time.
    std::unordered_map<std::string, unsigned int> nextNumber;
    for (unsigned int i = 0; i < mScene->mNumMaterials; ++i) {
        vxString stored;
        std::string name;
        if (mScene->mMaterials && mScene->mMaterials[i] &&
            vxGetMaterialString(mScene->mMaterials[i], VX_MATKEY_NAME, &stored) == vxReturn_SUCCESS) {
            name = OneWordName(std::string(stored.data, strnlen(stored.data, stored.length)));
        }
        // Unnamed materials are called by their index: the one at index 3 becomes "$Material_3".
        if (name.empty()) name = "$Material_" + std::to_string(i);
        if (!taken.insert(name).second) {
            // The second "red" becomes red_2, unless that is taken too.
            unsigned int& number = nextNumber[name];
            if (number < 2) number = 2;
            std::string numbered;
            do {
                // A made-up name can clash with a real one. For "red", "red", "red_2" the second
                // becomes "red_2", so the third finds its own name taken and becomes "red_2_2".
                numbered = name + "_" + std::to_string(number++);
            } while (!taken.insert(numbered).second);
            name = std::move(numbered);
        }
        mMaterialNames.push_back(std::move(name));
    }
}

void ObjExporter::WriteGeometryFile(TextOutput& out) const {
    WriteHeader(out);
    out.Append("mtllib ").Append(GetMaterialLibName()).Append("\n\n");

    // The pools are written whole before the first group, and the face indices count through the
    // entire file, not from the start of each group.
    WritePool(out, " vertex positions", "v  ", mPositionMap);
    WritePool(out, " UV coordinates", "vt ", mUVMap);
    WritePool(out, " vertex normals", "vn ", mNormalMap);

    for (const MeshInstance& instance : mMeshInstances) {
        out.Append("# Mesh '").Append(instance.mGroupName).Append("' with ");
        out.AppendUInt(instance.mMesh->mNumFaces).Append(" faces\n");
        out.Append("g ").Append(instance.mGroupName).Append('\n');
        out.Append("usemtl ").Append(*instance.mMaterialName).Append('\n');
        WriteFaces(out, instance);
        out.Append('\n');
    }
}

// A vector's place in the list is its index in the file, so the pool must be written completely
// and in order.
void ObjExporter::WritePool(TextOutput& out, const char* comment, const char* keyword, const vecIndexMap& pool) {
    const std::vector<vxVector3D>& vectors = pool.getVectors();
    out.Append("# ").AppendUInt(vectors.size()).Append(comment).Append('\n');
    const size_t keywordLength = std::strlen(keyword);
    for (const vxVector3D& v : vectors) {
        // Room for the longest possible line is taken at once: the keyword and three numbers, each
        // with a blank or line break behind it. The writes below go through the bare pointer, and
        // Commit hands back where the line really ended.
        char* p = out.Reserve(keywordLength + 3 * (TextFormat::kMaxFloatChars + 1));
        std::memcpy(p, keyword, keywordLength);
        p += keywordLength;
        p = TextFormat::WriteFloat(p, v.x);
        *p++ = ' ';
        p = TextFormat::WriteFloat(p, v.y);
        *p++ = ' ';
        p = TextFormat::WriteFloat(p, v.z);
        *p++ = '\n';
        out.Commit(p);
    }
    out.Append('\n');
}

void ObjExporter::WriteFaces(TextOutput& out, const MeshInstance& instance) const {
    const vxMesh* mesh = instance.mMesh;
    // The three pointers start at this instance's share of the common lists, so they are indexed
    // with the mesh's own vertex numbers. Texture coordinates have a separate offset because
    // instances of one mesh share them.
    const uint32_t* positions = mInstancePositions.data() + instance.mVertexOffset;
    const uint32_t* normals = mInstanceNormals.data() + instance.mVertexOffset;
    const uint32_t* uvs = mMeshUVs.data() + instance.mAttributeOffset;
    // Room for one corner: a blank and three indices with their slashes.
    const size_t corner = 3 * (TextFormat::kMaxUIntChars + 1);

    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        const char kind = face.mNumIndices == 1 ? 'p' : (face.mNumIndices == 2 ? 'l' : 'f');
        char* p = out.Reserve(3);
        *p++ = kind;
        *p++ = ' ';
        out.Commit(p);
        for (unsigned int i = 0; i < face.mNumIndices; ++i) {
            // No range check is needed here, as AddMesh has refused any face that refers to a
            // vertex beyond the mesh.
            const unsigned int v = face.mIndices[i];
            p = out.Reserve(corner);
            *p++ = ' ';
            char* const digits = p;
            p = TextFormat::WriteUInt(p, positions[v]);
            const size_t length = static_cast<size_t>(p - digits);
            // The indices of a corner are often equal: their digits are copied.
            const auto put = [&](uint32_t index) {
                if (index == positions[v] && length <= 8) {
                    // Eight bytes at once; those past the digits are scratch in the reserved room.
                    uint64_t word;
                    // Source and target can overlap: after "123/" the target starts four bytes
                    // behind the digits. Loading all eight bytes into a variable before storing
                    // them keeps the copy correct.
                    std::memcpy(&word, digits, 8);
                    std::memcpy(p, &word, 8);
                    p += length;
                } else {
                    p = TextFormat::WriteUInt(p, index);
                }
            };
            // Points get the position alone and lines at most a texture index, as in "7/4". Faces
            // always get both slashes, so position 7 with normal 9 and no texture coordinate reads
            // "7//9".
            if (kind == 'l') {
                if (uvs[v]) {
                    *p++ = '/';
                    put(uvs[v]);
                }
            } else if (kind == 'f') {
                *p++ = '/';
                if (uvs[v]) put(uvs[v]);
                *p++ = '/';
                if (normals[v]) put(normals[v]);
            }
            out.Commit(p);
        }
        out.Append('\n');
    }
}

void ObjExporter::AddNode(const vxNode* root, const vxMatrix4x4& parent) {
    // Depth-first pre-order without recursion, so deep trees cannot
    // exhaust the stack.
    std::vector<std::pair<const vxNode*, vxMatrix4x4>> stack;
    stack.emplace_back(root, parent);
    while (!stack.empty()) {
        const vxNode* node = stack.back().first;
        // The world matrix is computed, and the node pointer copied, before pop_back removes the
        // entry that holds them.
        const vxMatrix4x4 world = stack.back().second * node->mTransformation;
        stack.pop_back();

        if (node->mNumMeshes && !node->mMeshes) throw DeadlyImportError("OBJ export: a node has no mesh list");
        for (unsigned int i = 0; i < node->mNumMeshes; ++i) AddMesh(node->mName, node->mMeshes[i], world);

        if (node->mNumChildren && !node->mChildren) throw DeadlyImportError("OBJ export: a node has no child list");
        // The children are pushed from last to first, so the first one is taken off next. With
        // children A and B, all of A's subtree is written before B.
        for (unsigned int i = node->mNumChildren; i > 0; --i) {
            const vxNode* child = node->mChildren[i - 1];
            if (!child) throw DeadlyImportError("OBJ export: a node has a null child");
            stack.emplace_back(child, world);
        }
    }
}

void ObjExporter::AddMesh(const vxString& nodeName, unsigned int meshIndex, const vxMatrix4x4& world) {
    if (meshIndex >= mScene->mNumMeshes || !mScene->mMeshes[meshIndex]) {
        throw DeadlyImportError("OBJ export: a node refers to mesh " + std::to_string(meshIndex) +
                                ", which does not exist");
    }
    const vxMesh* mesh = mScene->mMeshes[meshIndex];
    // A scene without materials fails here too as soon as a node uses a mesh, since no index is
    // below zero.
    if (mesh->mMaterialIndex >= mScene->mNumMaterials) {
        throw DeadlyImportError("OBJ export: mesh " + std::to_string(meshIndex) + " refers to material " +
                                std::to_string(mesh->mMaterialIndex) + ", which does not exist");
    }
    if (mesh->mNumFaces && !mesh->mFaces) throw DeadlyImportError("OBJ export: a mesh has no face array");
    if (mesh->mNumVertices && !mesh->mVertices) throw DeadlyImportError("OBJ export: a mesh has no positions");

    MeshInstance instance;
    std::string group = ToString(nodeName);
    // Node "roof" with mesh "tile" gives the group "roof_tile"; a mesh without a name leaves just
    // the node's name.
    if (mesh->mName.length) group += "_" + ToString(mesh->mName);
    instance.mGroupName = OneWordName(std::move(group));
    instance.mMaterialName = &mMaterialNames[mesh->mMaterialIndex];
    instance.mMesh = mesh;
    // Each instance has its own position and normal indices, because its world matrix moves them.
    // Both lists grow in step, so one offset serves for both.
    instance.mVertexOffset = mInstancePositions.size();
    mInstancePositions.resize(mInstancePositions.size() + mesh->mNumVertices, 0u);
    mInstanceNormals.resize(mInstancePositions.size(), 0u);
    const bool firstInstance = mMeshAttributeOffset[meshIndex] == SIZE_MAX;
    if (firstInstance) {
        // The texture indices are laid out once per mesh, at its first use, and later instances
        // look up the same offset.
        mMeshAttributeOffset[meshIndex] = mMeshUVs.size();
        mMeshUVs.resize(mMeshUVs.size() + mesh->mNumVertices, 0u);
    }
    instance.mAttributeOffset = mMeshAttributeOffset[meshIndex];

    // The pointers are taken after all the resizing above, which may move the lists.
    uint32_t* positions = mInstancePositions.data() + instance.mVertexOffset;
    uint32_t* normals = mInstanceNormals.data() + instance.mVertexOffset;
    uint32_t* uvs = mMeshUVs.data() + instance.mAttributeOffset;

    // Pool entries are made in the order the faces use the vertices. The
    // vertices in the order of their first use, checked; the fresh position
    // indices of this instance mark the ones already seen.
    const uint32_t kSeen = 0xffffffffu;
    mFirstUse.clear();
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        if (face.mNumIndices && !face.mIndices) throw DeadlyImportError("OBJ export: a face has no index array");
        for (unsigned int i = 0; i < face.mNumIndices; ++i) {
            const unsigned int v = face.mIndices[i];
            if (v >= mesh->mNumVertices) {
                throw DeadlyImportError("OBJ export: a face of mesh " + std::to_string(meshIndex) +
                                        " refers to vertex " + std::to_string(v) + " of " +
                                        std::to_string(mesh->mNumVertices));
            }
            // A zero means that the vertex has not been met in this instance. Faces (2, 0, 1) and
            // (2, 1, 3) give the order 2, 0, 1, 3. A vertex that no face uses is not listed, keeps
            // index 0 and adds nothing to the pools.
            if (positions[v]) continue;
            positions[v] = kSeen;
            mFirstUse.push_back(v);
        }
    }

    // This must follow the loop above: it replaces each kSeen mark with the real index, and
    // WriteFaces would otherwise print the marks.
    FillPool(mPositionMap, mesh->mVertices, positions, PointTransform{world});
    if (mesh->HasNormals()) FillPool(mNormalMap, mesh->mNormals, normals, DirectionTransform(world, DirectionTransform::Normals));
    // Texture coordinates are not transformed: a mesh's first instance gives
    // them their indices, later instances share them.
    if (firstInstance && mesh->HasTextureCoords(0)) FillPool(mUVMap, mesh->mTextureCoords[0], uvs, NoTransform());
    mMeshInstances.push_back(std::move(instance));
}

// Looks up the vertices listed in mFirstUse and stores their pool indices under their vertex
// numbers. All values are transformed in a first pass, so the second can look ahead without
// transforming anything twice. Vertices with equal values receive the same index.
template <class Transform>
void ObjExporter::FillPool(vecIndexMap& pool, const vxVector3D* values, uint32_t* indices, const Transform& transform) {
    // The tables are far larger than the caches: the slots of the lookups
    // some steps ahead are fetched early.
    const size_t n = mFirstUse.size();
    mFirstUseValues.resize(n);
    for (size_t i = 0; i < n; ++i) mFirstUseValues[i] = transform(values[mFirstUse[i]]);
    const size_t kAhead = 16;
    // Reserving for the worst case keeps the slots where they are during the loop; a rebuild
    // halfway would make the addresses fetched early useless.
    pool.Reserve(n);
    for (size_t i = 0; i < n; ++i) {
#if defined(__GNUC__) || defined(__clang__)
        // While vertex 0 is looked up, the slot of vertex 16 is already being fetched. The bound
        // stops this for the last 16, which were fetched in earlier passes.
        if (i + kAhead < n) __builtin_prefetch(pool.SlotOf(mFirstUseValues[i + kAhead]));
#endif
        indices[mFirstUse[i]] = pool.getIndex(mFirstUseValues[i]);
    }
}

void ObjExporter::WriteMaterialFile() {
    WriteHeader(mMtlText);
    for (unsigned int i = 0; i < mScene->mNumMaterials; ++i) {
        const vxMaterial* mat = mScene->mMaterials ? mScene->mMaterials[i] : nullptr;
        mMtlText.Append("newmtl ").Append(mMaterialNames[i]).Append('\n');
        // A null material still gets its entry, because groups may name it in "usemtl".
        if (!mat) {
            mMtlText.Append("illum 1\n\n");
            continue;
        }

        static const struct {
            const char* key;
            const char* keyword;
        } colors[] = {{"$clr.diffuse", "Kd "}, {"$clr.ambient", "Ka "}, {"$clr.specular", "Ks "}, {"$clr.emissive", "Ke "}};
        for (const auto& c : colors) {
            vxColor4D color;
            // A colour the material does not have is left out, not written as black.
            if (vxGetMaterialColor(mat, c.key, 0, 0, &color) != vxReturn_SUCCESS) continue;
            mMtlText.Append(c.keyword)
                .AppendFloat(color.r)
                .Append(' ')
                .AppendFloat(color.g)
                .Append(' ')
                .AppendFloat(color.b)
                .Append('\n');
        }

        float value = 0.f;
        if (vxGetMaterialFloat(mat, VX_MATKEY_OPACITY, &value) == vxReturn_SUCCESS) {
            mMtlText.Append("d ").AppendFloat(value).Append('\n');
        }
        unsigned int illum = 1;
        // A shininess of zero counts as none: "Ns" is left out and the illumination model stays 1.
        // Any other value is written and selects model 2.
        if (vxGetMaterialFloat(mat, VX_MATKEY_SHININESS, &value) == vxReturn_SUCCESS && value != 0.f) {
            mMtlText.Append("Ns ").AppendFloat(value).Append('\n');
            illum = 2;
        }
        if (vxGetMaterialFloat(mat, VX_MATKEY_REFRACTI, &value) == vxReturn_SUCCESS) {
            mMtlText.Append("Ni ").AppendFloat(value).Append('\n');
        }
        mMtlText.Append("illum ").AppendUInt(illum).Append('\n');

        static const struct {
            vxTextureType type;
            const char* keyword;
        } maps[] = {{vxTextureType_Diffuse, "map_Kd "},
                    {vxTextureType_Ambient, "map_Ka "},
                    {vxTextureType_Specular, "map_Ks "},
                    {vxTextureType_Shininess, "map_Ns "},
                    {vxTextureType_Opacity, "map_d "}};
        vxString path;
        for (const auto& m : maps) {
            if (vxGetMaterialString(mat, VX_MATKEY_TEXTURE(m.type, 0), &path) == vxReturn_SUCCESS) {
                // The path is cut at the first zero byte within its stored length, but is
                // otherwise written unchanged, blanks included.
                mMtlText.Append(m.keyword).Append(path.data, strnlen(path.data, path.length)).Append('\n');
            }
        }
        // The normal map is asked for only when there is no height map, so at most one of the two
        // is written. Its path goes out under both keywords, so a reader that knows just one of
        // them still finds it.
        if (vxGetMaterialString(mat, VX_MATKEY_TEXTURE(vxTextureType_Height, 0), &path) == vxReturn_SUCCESS ||
            vxGetMaterialString(mat, VX_MATKEY_TEXTURE(vxTextureType_Normals, 0), &path) == vxReturn_SUCCESS) {
            const size_t length = strnlen(path.data, path.length);
            mMtlText.Append("bump ").Append(path.data, length).Append('\n');
            mMtlText.Append("map_Bump ").Append(path.data, length).Append('\n');
        }
        mMtlText.Append('\n');
    }
}

} // namespace Vorlix
