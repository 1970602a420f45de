// Free functions shared by the post-processing steps, the validator and some
// readers: bounding boxes, the position epsilon, vertex-format codes, display
// names, sub-meshes, per-vertex bone weights, the node-tree walk and node
// mesh-list rewriting.
#pragma once

#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>
#include <vorlix/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Vorlix {

class Importer;

// Undefined vectors: a vertex that cannot get a normal, tangent or bitangent
// (points and lines) holds the quiet NaN 0x7FC00000 in all three components.

/** The quiet NaN with the bit pattern 0x7FC00000. */
inline float get_qnan() {
    const std::uint32_t bits = 0x7FC00000u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

/** Special-value test: all exponent bits set (infinity or NaN). */
inline bool is_special_float(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return (bits & 0x7F800000u) == 0x7F800000u;
}

/** NaN test: all exponent bits set and a non-zero mantissa. */
inline bool is_qnan(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
}

/** Appends the items of a list of names separated by blanks, tabs or line ends;
 *  a name holding blanks is written between single quotes. An unclosed quote
 *  is logged as an error and ends the list. */
void ConvertListToStrings(const std::string& in, std::list<std::string>& out);

/** Bounding box of the positions transformed by m; starts at +/-1e11. */
void FindAABBTransformed(const vxMesh* mesh, vxVector3D& min, vxVector3D& max, const vxMatrix4x4& m);

/** Bounding box of the positions (starts at +/-1e10) and its centre. */
void FindMeshCenter(vxMesh* mesh, vxVector3D& out, vxVector3D& min, vxVector3D& max);

/** Bounding box of the positions transformed by m (as FindAABBTransformed) and its centre. */
void FindMeshCenterTransformed(vxMesh* mesh, vxVector3D& out, vxVector3D& min, vxVector3D& max,
                               const vxMatrix4x4& m);

void FindMeshCenter(vxMesh* mesh, vxVector3D& out);
void FindMeshCenterTransformed(vxMesh* mesh, vxVector3D& out, const vxMatrix4x4& m);

/** Diagonal of the position bounding box times 1e-4: positions closer than
 *  this count as one point. */
float ComputePositionEpsilon(const vxMesh* mesh);

/** An angle setting given in degrees, in radians: NaN and values above
 *  maxDegrees give maxRadians, negative ones 0. maxDegrees is also the
 *  default when the setting is missing. */
float ReadAngleProperty(const Importer* importer, const char* key, float maxDegrees, float maxRadians);

/** The same over the joint bounding box of several meshes. */
float ComputePositionEpsilon(const vxMesh* const* meshes, size_t count);

/** A code of the mesh's vertex streams; equal codes mean equal streams.
 *  0x1 positions, 0x2 normals, 0x4 tangents and bitangents, 0x100 << i
 *  texture set i, 0x10000 << i texture set i with 3 components,
 *  0x1000000 << i colour set i. */
unsigned int GetMeshVFormatUnique(const vxMesh* mesh);

/** Display name of a texture type; "BUG" for an unknown value. */
const char* TextureTypeToString(vxTextureType type);

/** Display name of a texture mapping; "BUG" for an unknown value. */
const char* MappingTypeToString(vxTextureMapping mapping);

enum SubmeshFlags {
    /** The sub-mesh gets no bones. */
    SubmeshFlags_NoBones = 0x1
};

/** A new mesh (owned by the caller) made of the listed faces of mesh, with
 *  its vertices renumbered in order of first use. The source is unchanged. */
vxMesh* MakeSubmesh(const vxMesh* mesh, const std::vector<unsigned int>& faces, unsigned int flags);

/** The same with a map of the vertices that the caller keeps for many
 *  sub-meshes of one mesh, so that each costs what its faces cost: empty or
 *  mesh->mNumVertices entries of 0xFFFFFFFF, and so again afterwards. */
vxMesh* MakeSubmesh(const vxMesh* mesh, const std::vector<unsigned int>& faces, unsigned int flags,
                    std::vector<unsigned int>& vertexMap);

/** One (bone index, weight) pair. */
typedef std::pair<unsigned int, float> PerVertexWeight;
/** The weights of one vertex. */
typedef std::vector<PerVertexWeight> VertexWeightTable;

/** One weight list per vertex, allocated with new[] (free with delete[]);
 *  null for a null mesh or one without vertices or bones. */
VertexWeightTable* ComputeVertexBoneWeightTable(const vxMesh* mesh);

/** The primitive bit of a face with n indices: 1 point, 2 line, 3 triangle,
 *  any other count polygon. */
inline unsigned int PrimitiveTypeForIndexCount(unsigned int n) {
    switch (n) {
    case 1: return vxPrimitiveType_POINT;
    case 2: return vxPrimitiveType_LINE;
    case 3: return vxPrimitiveType_TRIANGLE;
    default: return vxPrimitiveType_POLYGON;
    }
}

/** The faces of a mesh; none when it has no face array. */
inline unsigned int FaceCount(const vxMesh* mesh) {
    return mesh->mFaces ? mesh->mNumFaces : 0;
}

/** The stored text of a string by its length, never beyond its buffer. */
inline std::string_view StoredText(const vxString& s) {
    const size_t len = s.length < VX_MAXLEN ? s.length : VX_MAXLEN - 1;
    return std::string_view(s.data, len);
}

/** The text of a string up to its NUL, never beyond its buffer. */
inline std::string_view TextUpToNul(const vxString& s) {
    return std::string_view(s.data, strnlen(s.data, VX_MAXLEN));
}

/** Whether the property's key is the keyLength characters at key. */
inline bool PropertyKeyIs(const vxMaterialProperty* prop, const char* key, size_t keyLength) {
    return prop->mKey.length == keyLength && std::memcmp(prop->mKey.data, key, keyLength) == 0;
}

/** The same for a NUL-terminated key. */
inline bool PropertyKeyIs(const vxMaterialProperty* prop, const char* key) {
    return PropertyKeyIs(prop, key, std::strlen(key));
}

/** Negates the floats at byte offsets posA and posB (posB < 0: none) of every
 *  property with the key that holds float words, at least minLength bytes.
 *  Other properties of the key are malformed and left alone. */
void NegateMaterialFloats(vxMaterial* material, const char* key, unsigned int minLength, unsigned int posA,
                          int posB);

/** Frees a scene's list of `count` objects (lights, cameras) when it holds
 *  none: an empty list is null. */
template <typename T>
void DropIfEmpty(T**& list, unsigned int count) {
    if (count == 0) {
        delete[] list;
        list = nullptr;
    }
}

/** Whether every count of the mesh is backed by data: positions present when
 *  there are vertices, faces and face indices present where counted, every
 *  index below the vertex count, every bone present with its weights. */
bool IsMeshDataConsistent(const vxMesh* mesh);

/** Calls visit(node) for root and every node below it, parents before their
 *  children and children in their order; null children are skipped. A node's
 *  children are read after its visit, so the visitor may change them. Node is
 *  vxNode or const vxNode; a null root visits nothing. No recursion. */
template <typename Node, typename Visit>
void ForEachNode(Node* root, Visit visit) {
    static_assert(std::is_same<std::remove_const_t<Node>, vxNode>::value, "ForEachNode walks vxNode trees");
    if (!root) return;
    std::vector<Node*> pending(1, root);
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        visit(node);
        if (!node->mChildren) continue;
        // Pushed in reverse, so the first child comes off the stack first.
        for (unsigned int i = node->mNumChildren; i > 0; --i) {
            if (node->mChildren[i - 1]) pending.push_back(node->mChildren[i - 1]);
        }
    }
}

/** The nodes of a tree by name (the text up to the NUL), for callers that
 *  look up many names: the first node in pre-order wins, as FindNode finds
 *  it. The table is made on the first lookup and holds views of the node
 *  names, so the tree must keep its nodes and names while it is used. */
class NodesByName {
public:
    explicit NodesByName(vxNode* root) : mRoot(root) {}

    /** The node of that name; null when there is none or no root. */
    vxNode* Find(const vxString& name) {
        if (!mBuilt) {
            mBuilt = true;
            ForEachNode(mRoot, [this](vxNode* n) { mNodes.emplace(TextUpToNul(n->mName), n); });
        }
        const auto it = mNodes.find(TextUpToNul(name));
        return it == mNodes.end() ? nullptr : it->second;
    }

private:
    vxNode* mRoot;
    bool mBuilt = false;
    std::unordered_map<std::string_view, vxNode*> mNodes;
};

/** Rewrites the mesh indices of root and all nodes below it: each old index
 *  is replaced, in place and in order, by the indices that append(old, list)
 *  adds to list. A node left with none lists no meshes. No recursion. */
template <typename Append>
void RewriteNodeMeshes(vxNode* root, Append append) {
    std::vector<unsigned int> indices;
    ForEachNode(root, [&](vxNode* n) {
        if (n->mNumMeshes == 0 || !n->mMeshes) return;

        indices.clear();
        indices.reserve(static_cast<size_t>(n->mNumMeshes) + 1);
        for (unsigned int m = 0; m < n->mNumMeshes; ++m) append(n->mMeshes[m], indices);
        delete[] n->mMeshes;
        n->mMeshes = nullptr;
        n->mNumMeshes = 0;
        if (!indices.empty()) {
            n->mMeshes = new unsigned int[indices.size()];
            std::copy(indices.begin(), indices.end(), n->mMeshes);
            n->mNumMeshes = static_cast<unsigned int>(indices.size());
        }
    });
}

} // namespace Vorlix
