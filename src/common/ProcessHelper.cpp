// Helper functions shared by the post-processing steps.
#include "common/ProcessHelper.h"
#include "common/ParsingUtils.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <memory>

namespace Vorlix {

namespace {

// The value goes through memcpy because a byte offset into property data need not be aligned for a
// float. The caller must make sure that pos + 4 does not pass the end of the data.
void NegateFloatAt(char* data, unsigned int pos) {
    float f;
    std::memcpy(&f, data + pos, 4);
    f = -f;
    std::memcpy(data + pos, &f, 4);
}

// The box side is the first argument on purpose: std::min and std::max return their first argument
// when the comparison fails, so a NaN coordinate leaves the box as it was. With the arguments
// swapped, a NaN would enter the box.
inline void growBox(const vxVector3D& p, vxVector3D& min, vxVector3D& max) {
    min.x = std::min(min.x, p.x);
    min.y = std::min(min.y, p.y);
    min.z = std::min(min.z, p.z);
    max.x = std::max(max.x, p.x);
    max.y = std::max(max.y, p.y);
    max.z = std::max(max.z, p.z);
}

// Box of the untransformed positions, grown from whatever min and max hold.
void growBoxByMesh(const vxMesh* mesh, vxVector3D& min, vxVector3D& max) {
    if (!mesh || !mesh->mVertices) return;
    for (unsigned int i = 0; i < mesh->mNumVertices; ++i) growBox(mesh->mVertices[i], min, max);
}

// A box that no position has grown gives the origin: with min 1e10 and max -1e10, half the
// difference is -1e10, which added to min is 0.
inline vxVector3D boxCenter(const vxVector3D& min, const vxVector3D& max) {
    return min + (max - min) * 0.5f;
}

const float kEpsilonFactor = 1e-4f;

} // namespace

// One pointer moves through the text and each round takes one item. The end is tested before each
// read, so the text needs no terminating NUL.
void ConvertListToStrings(const std::string& in, std::list<std::string>& out) {
    const char* s = in.data();
    const char* const end = s + in.size();
    for (;;) {
        while (s != end && IsSpaceOrLineBreak(*s)) ++s;
        if (s == end) return;

        if (*s == '\'') {
            // base lies behind the opening quote, so the quotes are not part of the item. Two
            // quotes in a row give an empty string.
            const char* const base = ++s;
            while (s != end && *s != '\'') ++s;
            // The unclosed text is dropped, while items appended before it stay in out.
            if (s == end) {
                DefaultLogger::get()->error("ConvertListToString: String list is ill-formatted");
                return;
            }
            out.emplace_back(base, s);
            // Without this step the closing quote would be taken as the opening quote of the next
            // item.
            ++s;
        } else {
            // A quote counts only at the start of an item: a'b c gives the two items a'b and c.
            const char* const base = s;
            while (s != end && !IsSpaceOrLineBreak(*s)) ++s;
            out.emplace_back(base, s);
        }
    }
}

// The box starts inverted, min above max, so that the first vertex can pull in both sides. It
// stays inverted when there are no positions, and callers can tell an empty box by that. Each
// vertex is transformed on its own, which gives a tighter box than transforming the corners of an
// untransformed one.
void FindAABBTransformed(const vxMesh* mesh, vxVector3D& min, vxVector3D& max, const vxMatrix4x4& m) {
    min = vxVector3D(1e11f, 1e11f, 1e11f);
    max = vxVector3D(-1e11f, -1e11f, -1e11f);
    if (!mesh || !mesh->mVertices) return;
    for (unsigned int i = 0; i < mesh->mNumVertices; ++i) growBox(m * mesh->mVertices[i], min, max);
}

void FindMeshCenter(vxMesh* mesh, vxVector3D& out, vxVector3D& min, vxVector3D& max) {
    min = vxVector3D(1e10f, 1e10f, 1e10f);
    max = vxVector3D(-1e10f, -1e10f, -1e10f);
    growBoxByMesh(mesh, min, max);
    out = boxCenter(min, max);
}

void FindMeshCenterTransformed(vxMesh* mesh, vxVector3D& out, vxVector3D& min, vxVector3D& max,
                               const vxMatrix4x4& m) {
    FindAABBTransformed(mesh, min, max, m);
    out = boxCenter(min, max);
}

void FindMeshCenter(vxMesh* mesh, vxVector3D& out) {
    vxVector3D min, max;
    FindMeshCenter(mesh, out, min, max);
}

void FindMeshCenterTransformed(vxMesh* mesh, vxVector3D& out, const vxMatrix4x4& m) {
    vxVector3D min, max;
    FindMeshCenterTransformed(mesh, out, min, max, m);
}

// A box of 3 by 4 by 0 has the diagonal 5 and gives 0.0005, so the tolerance scales with the size
// of the model.
float ComputePositionEpsilon(const vxMesh* mesh) {
    vxVector3D min(1e10f, 1e10f, 1e10f), max(-1e10f, -1e10f, -1e10f);
    growBoxByMesh(mesh, min, max);
    return (max - min).Length() * kEpsilonFactor;
}

// One box is carried through all meshes, so they share a single tolerance. Null meshes and meshes
// without positions add nothing to it.
float ComputePositionEpsilon(const vxMesh* const* meshes, size_t count) {
    vxVector3D min(1e10f, 1e10f, 1e10f), max(-1e10f, -1e10f, -1e10f);
    if (meshes) {
        for (size_t i = 0; i < count; ++i) growBoxByMesh(meshes[i], min, max);
    }
    return (max - min).Length() * kEpsilonFactor;
}

// Normals and one texture set of two components give 0x1 + 0x2 + 0x100 = 0x103; with three
// components the code is 0x10103. A null mesh or one without vertices gives just 0x1.
unsigned int GetMeshVFormatUnique(const vxMesh* mesh) {
    unsigned int ret = 0x1;
    if (!mesh || mesh->mNumVertices == 0) return ret;

    if (mesh->HasNormals()) ret |= 0x2;
    if (mesh->HasTangentsAndBitangents()) ret |= 0x4;

    // The walk ends at the first missing set, so sets behind a gap do not reach the code.
    for (unsigned int i = 0; mesh->HasTextureCoords(i); ++i) {
        ret |= 0x100u << i;
        if (mesh->mNumUVComponents[i] == 3) ret |= 0x10000u << i;
    }
    for (unsigned int i = 0; mesh->HasVertexColors(i); ++i) ret |= 0x1000000u << i;
    return ret;
}

// The table is indexed by the enum value, so its order must follow vxTextureType. The cast to
// unsigned turns a negative value into a huge one, and a single comparison then covers both ends
// of the range.
const char* TextureTypeToString(vxTextureType type) {
    static const char* const names[] = {"n/a",       "Diffuse",   "Specular",     "Ambient",
                                        "Emissive",  "Height",    "Normals",      "Shininess",
                                        "Opacity",   "Displacement", "Lightmap", "Reflection",
                                        "Unknown"};
    const unsigned int i = static_cast<unsigned int>(type);
    return i < sizeof(names) / sizeof(names[0]) ? names[i] : "BUG";
}

const char* MappingTypeToString(vxTextureMapping mapping) {
    static const char* const names[] = {"UV", "Sphere", "Cylinder", "Box", "Plane", "Other"};
    const unsigned int i = static_cast<unsigned int>(mapping);
    return i < sizeof(names) / sizeof(names[0]) ? names[i] : "BUG";
}

// For a single sub-mesh: the empty local map is sized by the other overload and thrown away
// afterwards.
vxMesh* MakeSubmesh(const vxMesh* mesh, const std::vector<unsigned int>& faces, unsigned int flags) {
    std::vector<unsigned int> vertexMap;
    return MakeSubmesh(mesh, faces, flags, vertexMap);
}

// Two tables link the meshes: vertexMap leads from old to new vertex numbers, used from new to
// old. Faces (5,2,7) and (2,7,9) give used = 5,2,7,9 and the new faces (0,1,2) and (1,2,3). Faces
// and bone weights are translated through vertexMap, the vertex streams are gathered through used.
vxMesh* MakeSubmesh(const vxMesh* mesh, const std::vector<unsigned int>& faces, unsigned int flags,
                    std::vector<unsigned int>& vertexMap) {
    const unsigned int unset = 0xFFFFFFFFu;

    // Number the used vertices in order of first use; used[n] is the vertex
    // numbered n, whose entry goes back to unset when done.
    if (vertexMap.size() != mesh->mNumVertices) vertexMap.assign(mesh->mNumVertices, unset);
    std::vector<unsigned int> used;
    // The destructor runs on return and also when an allocation throws. It visits just the entries
    // listed in used, which keeps the cost independent of the size of the source mesh. It refers
    // to used, so used must be declared first and thereby outlive it.
    struct Reset {
        std::vector<unsigned int>& map;
        const std::vector<unsigned int>& used;
        ~Reset() {
            for (unsigned int v : used) map[v] = 0xFFFFFFFFu;
        }
    } reset{vertexMap, used};
    for (unsigned int f : faces) {
        assert(f < mesh->mNumFaces);
        const vxFace& face = mesh->mFaces[f];
        for (unsigned int k = 0; k < face.mNumIndices; ++k) {
            const unsigned int v = face.mIndices[k];
            assert(v < mesh->mNumVertices);
            // The next number is the size of used before the push, which keeps vertexMap[used[n]]
            // == n.
            if (vertexMap[v] == unset) {
                vertexMap[v] = static_cast<unsigned int>(used.size());
                used.push_back(v);
            }
        }
    }
    const unsigned int numVertices = static_cast<unsigned int>(used.size());

    // Held by a unique_ptr so that an exception from a later allocation deletes the partly built
    // mesh.
    std::unique_ptr<vxMesh> out(new vxMesh());
    out->mName = mesh->mName;
    out->mMaterialIndex = mesh->mMaterialIndex;
    out->mPrimitiveTypes = mesh->mPrimitiveTypes;
    out->mNumVertices = numVertices;

    // Streams, zeroed.
    out->mVertices = new vxVector3D[numVertices]();
    if (mesh->HasNormals()) out->mNormals = new vxVector3D[numVertices]();
    if (mesh->HasTangentsAndBitangents()) {
        out->mTangents = new vxVector3D[numVertices]();
        out->mBitangents = new vxVector3D[numVertices]();
    }
    for (unsigned int i = 0; mesh->HasTextureCoords(i); ++i) {
        out->mNumUVComponents[i] = mesh->mNumUVComponents[i];
        out->mTextureCoords[i] = new vxVector3D[numVertices]();
    }
    for (unsigned int i = 0; mesh->HasVertexColors(i); ++i) out->mColors[i] = new vxColor4D[numVertices]();

    // Faces with the new indices.
    out->mFaces = new vxFace[faces.size()];
    out->mNumFaces = static_cast<unsigned int>(faces.size());
    for (size_t n = 0; n < faces.size(); ++n) {
        const vxFace& src = mesh->mFaces[faces[n]];
        vxFace& dst = out->mFaces[n];
        // A face without indices keeps its place in the list, so face n of the result still
        // corresponds to faces[n].
        if (src.mNumIndices == 0) continue;
        dst.mIndices = new unsigned int[src.mNumIndices];
        dst.mNumIndices = src.mNumIndices;
        for (unsigned int k = 0; k < src.mNumIndices; ++k) dst.mIndices[k] = vertexMap[src.mIndices[k]];
    }

    // Vertex data.
    for (unsigned int nv = 0; nv < numVertices; ++nv) {
        const unsigned int v = used[nv];
        // Without source positions the zeroed array stays as it is.
        if (mesh->mVertices) out->mVertices[nv] = mesh->mVertices[v];
        if (out->mNormals) out->mNormals[nv] = mesh->mNormals[v];
        if (out->mTangents) {
            out->mTangents[nv] = mesh->mTangents[v];
            out->mBitangents[nv] = mesh->mBitangents[v];
        }
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS && out->mTextureCoords[i]; ++i)
            out->mTextureCoords[i][nv] = mesh->mTextureCoords[i][v];
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_COLOR_SETS && out->mColors[i]; ++i)
            out->mColors[i][nv] = mesh->mColors[i][v];
    }

    // Bones that still weigh a vertex of the sub-mesh, with only those weights.
    if (!(flags & SubmeshFlags_NoBones) && mesh->HasBones()) {
        // First of two passes over the weights: it counts what each bone keeps, so that the arrays
        // below can be allocated at their exact size.
        std::vector<unsigned int> kept(mesh->mNumBones, 0);
        unsigned int numBones = 0;
        for (unsigned int b = 0; b < mesh->mNumBones; ++b) {
            const vxBone* bone = mesh->mBones[b];
            for (unsigned int w = 0; w < bone->mNumWeights; ++w) {
                const unsigned int v = bone->mWeights[w].mVertexId;
                // The range test must come first, since the vertex id of a weight indexes
                // vertexMap and was not checked by the face loop.
                if (v < mesh->mNumVertices && vertexMap[v] != unset) ++kept[b];
            }
            if (kept[b]) ++numBones;
        }

        if (numBones) {
            out->mBones = new vxBone*[numBones]();
            out->mNumBones = numBones;
            unsigned int nb = 0;
            for (unsigned int b = 0; b < mesh->mNumBones; ++b) {
                if (!kept[b]) continue;
                const vxBone* src = mesh->mBones[b];
                vxBone* dst = new vxBone();
                // Stored in the mesh before it is filled, so that the bone already has an owner if
                // allocating its weights throws.
                out->mBones[nb++] = dst;
                dst->mName = src->mName;
                dst->mOffsetMatrix = src->mOffsetMatrix;
                dst->mWeights = new vxVertexWeight[kept[b]];
                for (unsigned int w = 0; w < src->mNumWeights; ++w) {
                    const unsigned int v = src->mWeights[w].mVertexId;
                    // This must stay the exact opposite of the counting test above; otherwise the
                    // writes would not match the kept[b] entries allocated.
                    if (v >= mesh->mNumVertices || vertexMap[v] == unset) continue;
                    dst->mWeights[dst->mNumWeights++] = vxVertexWeight(vertexMap[v], src->mWeights[w].mWeight);
                }
            }
        }
    }

    return out.release();
}

// Turns the weights per bone into weights per vertex: bone 2 weighing vertex 7 by 0.5 puts (2,
// 0.5) into table[7]. Bones are visited in order, so each list is sorted by bone index. Weights
// with a vertex id out of range are skipped.
VertexWeightTable* ComputeVertexBoneWeightTable(const vxMesh* mesh) {
    if (!mesh || mesh->mNumVertices == 0 || !mesh->HasBones()) return nullptr;

    std::unique_ptr<VertexWeightTable[]> table(new VertexWeightTable[mesh->mNumVertices]);
    for (unsigned int b = 0; b < mesh->mNumBones; ++b) {
        const vxBone* bone = mesh->mBones[b];
        if (!bone || !bone->mWeights) continue;
        for (unsigned int w = 0; w < bone->mNumWeights; ++w) {
            const vxVertexWeight& weight = bone->mWeights[w];
            if (weight.mVertexId >= mesh->mNumVertices) continue;
            table[weight.mVertexId].emplace_back(b, weight.mWeight);
        }
    }
    return table.release();
}

// Each array is checked for presence before it is read. The vertex ids of bone weights are not
// tested here; MakeSubmesh and ComputeVertexBoneWeightTable filter those themselves.
bool IsMeshDataConsistent(const vxMesh* mesh) {
    if (!mesh) return false;
    const unsigned int numVertices = mesh->mNumVertices;
    if (numVertices && !mesh->mVertices) return false;
    if (mesh->mNumFaces && !mesh->mFaces) return false;
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        if (face.mNumIndices && !face.mIndices) return false;
        for (unsigned int k = 0; k < face.mNumIndices; ++k) {
            if (face.mIndices[k] >= numVertices) return false;
        }
    }
    if (mesh->mNumBones && !mesh->mBones) return false;
    for (unsigned int b = 0; b < mesh->mNumBones; ++b) {
        const vxBone* bone = mesh->mBones[b];
        if (!bone || (bone->mNumWeights && !bone->mWeights)) return false;
    }
    return true;
}

// minLength must cover the last byte of both floats: offsets 4 and 12 need at least 16. The length
// test is what keeps NegateFloatAt inside the data.
void NegateMaterialFloats(vxMaterial* material, const char* key, unsigned int minLength, unsigned int posA,
                          int posB) {
    if (!material || !material->mProperties) return;
    for (unsigned int i = 0; i < material->mNumProperties; ++i) {
        vxMaterialProperty* prop = material->mProperties[i];
        if (!prop || !PropertyKeyIs(prop, key) || !prop->mData || prop->mDataLength < minLength) continue;
        if (prop->mType != vxPropertyTypeInfo_Float && prop->mType != vxPropertyTypeInfo_Buffer) continue;
        NegateFloatAt(prop->mData, posA);
        if (posB >= 0) NegateFloatAt(prop->mData, static_cast<unsigned int>(posB));
    }
}

// The upper limit returns maxRadians itself instead of a product, so the caller gets its exact
// constant. With a maximum of 175, a setting of 200 gives maxRadians and 90 gives about 1.5708.
// NaN needs its own test because it fails both comparisons.
float ReadAngleProperty(const Importer* importer, const char* key, float maxDegrees, float maxRadians) {
    const float kDegToRad = 0.017453292f;
    const float degrees = importer->GetPropertyFloat(key, maxDegrees);
    if (std::isnan(degrees) || degrees > maxDegrees) return maxRadians;
    if (degrees < 0.f) return 0.f;
    return degrees * kDegToRad;
}

} // namespace Vorlix
