// Builders for the small scenes the step and structure tests make by hand:
// owned pointer arrays grown by one, nodes and their mesh lists, faces from
// index lists, bones, scenes whose root lists every mesh, the validator's
// verdict, and checks of vectors.
#pragma once

#include <vorlix/matrix4x4.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include "core/ValidateDataStructure.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace VorlixTest {

typedef std::vector<unsigned int> IndexList;
typedef std::vector<IndexList> FaceList;
typedef std::vector<std::pair<unsigned int, float>> WeightList; // (vertex, weight)

// --- owned arrays and nodes ----------------------------------------------------

/** Appends item to the owned pointer array of count entries. */
template <typename T>
void Append(T**& array, unsigned int& count, T* item) {
    T** grown = new T*[count + 1];
    for (unsigned int i = 0; i < count; ++i) grown[i] = array[i];
    grown[count] = item;
    delete[] array;
    array = grown;
    ++count;
}

/** 0, 1, ..., n - 1. */
inline IndexList Sequence(unsigned int n) {
    IndexList out(n);
    for (unsigned int i = 0; i < n; ++i) out[i] = i;
    return out;
}

/** Replaces the node's mesh list; an empty list leaves no array. */
inline void SetMeshRefs(vxNode* node, const IndexList& refs) {
    delete[] node->mMeshes;
    node->mMeshes = nullptr;
    node->mNumMeshes = static_cast<unsigned int>(refs.size());
    if (!refs.empty()) {
        node->mMeshes = new unsigned int[refs.size()];
        std::copy(refs.begin(), refs.end(), node->mMeshes);
    }
}

/** A new last child of parent that lists the meshes. */
inline vxNode* AddChild(vxNode* parent, const char* name, const IndexList& meshes = {}) {
    vxNode* child = new vxNode(std::string(name));
    child->mParent = parent;
    SetMeshRefs(child, meshes);
    Append(parent->mChildren, parent->mNumChildren, child);
    return child;
}

/** The node's mesh list. */
inline IndexList MeshRefs(const vxNode* node) {
    return node->mMeshes ? IndexList(node->mMeshes, node->mMeshes + node->mNumMeshes) : IndexList();
}

// --- meshes ----------------------------------------------------------------------

/** Sets the mesh's positions; no array for none. */
inline void SetPositions(vxMesh* mesh, const std::vector<vxVector3D>& positions) {
    delete[] mesh->mVertices;
    mesh->mNumVertices = static_cast<unsigned int>(positions.size());
    mesh->mVertices = positions.empty() ? nullptr : new vxVector3D[positions.size()];
    std::copy(positions.begin(), positions.end(), mesh->mVertices);
}

/** Replaces the mesh's faces, one per index list. No face array for no faces,
 *  no index array for an empty face; the primitive types are left alone. */
inline void SetFaces(vxMesh* mesh, const FaceList& faces) {
    delete[] mesh->mFaces;
    mesh->mNumFaces = static_cast<unsigned int>(faces.size());
    mesh->mFaces = faces.empty() ? nullptr : new vxFace[faces.size()];
    for (size_t f = 0; f < faces.size(); ++f) {
        vxFace& face = mesh->mFaces[f];
        face.mNumIndices = static_cast<unsigned int>(faces[f].size());
        face.mIndices = faces[f].empty() ? nullptr : new unsigned int[faces[f].size()];
        std::copy(faces[f].begin(), faces[f].end(), face.mIndices);
    }
}

/** count faces of `corners` vertices each, every vertex used once: (0, 1, 2), (3, 4, 5), ... */
inline FaceList SeparateFaces(unsigned int count, unsigned int corners = 3) {
    FaceList faces(count);
    for (unsigned int f = 0; f < count; ++f) {
        for (unsigned int c = 0; c < corners; ++c) faces[f].push_back(f * corners + c);
    }
    return faces;
}

/** The primitive types of the faces; an empty face adds none. */
inline unsigned int PrimitiveTypesOf(const FaceList& faces) {
    unsigned int types = 0;
    for (const IndexList& face : faces) {
        if (!face.empty()) types |= VX_PRIMITIVE_TYPE_FOR_N_INDICES(face.size());
    }
    return types;
}

/** A mesh over the positions with one face per index list, and their primitive types. */
inline vxMesh* MeshOf(const std::vector<vxVector3D>& positions, const FaceList& faces) {
    vxMesh* mesh = new vxMesh();
    SetPositions(mesh, positions);
    SetFaces(mesh, faces);
    mesh->mPrimitiveTypes = PrimitiveTypesOf(faces);
    return mesh;
}

/** The triangle (0, 0, 0), (1, 0, 0), (0, 1, 0). */
inline vxMesh* TriangleMesh() {
    return MeshOf({vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0)}, {{0, 1, 2}});
}

inline IndexList FaceIndices(const vxFace& face) {
    return IndexList(face.mIndices, face.mIndices + face.mNumIndices);
}

inline FaceList AllFaces(const vxMesh& mesh) {
    FaceList out;
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f) out.push_back(FaceIndices(mesh.mFaces[f]));
    return out;
}

/** The x of every position as a whole number: where builders put a vertex's
 *  number or tag, to trace the vertices a step copies. */
inline IndexList VertexTags(const vxMesh& mesh) {
    IndexList out;
    for (unsigned int v = 0; v < mesh.mNumVertices; ++v) out.push_back(static_cast<unsigned int>(mesh.mVertices[v].x));
    return out;
}

/** A new bone of the mesh with the weights (no array when there are none). */
inline vxBone* AddBone(vxMesh* mesh, const char* name, const WeightList& weights) {
    vxBone* bone = new vxBone();
    bone->mName.Set(name);
    bone->mNumWeights = static_cast<unsigned int>(weights.size());
    bone->mWeights = weights.empty() ? nullptr : new vxVertexWeight[weights.size()];
    for (size_t w = 0; w < weights.size(); ++w) bone->mWeights[w] = vxVertexWeight(weights[w].first, weights[w].second);
    Append(mesh->mBones, mesh->mNumBones, bone);
    return bone;
}

inline WeightList WeightsOf(const vxBone& bone) {
    WeightList out;
    for (unsigned int w = 0; w < bone.mNumWeights; ++w) {
        out.emplace_back(bone.mWeights[w].mVertexId, bone.mWeights[w].mWeight);
    }
    return out;
}

// --- scenes ----------------------------------------------------------------------

/** Hands the meshes to a scene that has none yet; no array for no meshes. */
inline void SetMeshes(vxScene& scene, const std::vector<vxMesh*>& meshes) {
    scene.mNumMeshes = static_cast<unsigned int>(meshes.size());
    scene.mMeshes = meshes.empty() ? nullptr : new vxMesh*[meshes.size()];
    std::copy(meshes.begin(), meshes.end(), scene.mMeshes);
}

/** Hands the materials to a scene that has none yet; no array for none. */
inline void SetMaterials(vxScene& scene, const std::vector<vxMaterial*>& materials) {
    scene.mNumMaterials = static_cast<unsigned int>(materials.size());
    scene.mMaterials = materials.empty() ? nullptr : new vxMaterial*[materials.size()];
    std::copy(materials.begin(), materials.end(), scene.mMaterials);
}

/** A scene of the meshes, without nodes. */
inline std::unique_ptr<vxScene> SceneOf(const std::vector<vxMesh*>& meshes) {
    std::unique_ptr<vxScene> scene(new vxScene());
    SetMeshes(*scene, meshes);
    return scene;
}

/** Fills an empty scene: the meshes, the materials and a root node "root"
 *  that lists every mesh. */
inline void SetUpScene(vxScene& scene, const std::vector<vxMesh*>& meshes,
                       const std::vector<vxMaterial*>& materials = {}) {
    scene.mRootNode = new vxNode(std::string("root"));
    SetMeshRefs(scene.mRootNode, Sequence(static_cast<unsigned int>(meshes.size())));
    SetMeshes(scene, meshes);
    SetMaterials(scene, materials);
}

/** A scene of the meshes and materials whose root node "root" lists every mesh. */
inline std::unique_ptr<vxScene> SceneWithRoot(const std::vector<vxMesh*>& meshes,
                                              const std::vector<vxMaterial*>& materials = {}) {
    std::unique_ptr<vxScene> scene(new vxScene());
    SetUpScene(*scene, meshes, materials);
    return scene;
}

/** The validator's error text, or "" when the scene passed. */
inline std::string ValidationError(vxScene* scene) {
    return ErrorOf([scene] { Vorlix::ValidateDSProcess().Execute(scene); });
}

/** A failure, with the validator's text, unless the scene passes. */
inline void ExpectValid(vxScene* scene) {
    try {
        Vorlix::ValidateDSProcess().Execute(scene);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "validation failed: " << e.what();
    } catch (...) {
        ADD_FAILURE() << "validation threw";
    }
}

// --- numbers and vectors --------------------------------------------------------

inline vxMatrix4x4 Translation(float x, float y, float z) {
    vxMatrix4x4 m;
    return vxMatrix4x4::Translation(vxVector3D(x, y, z), m);
}

inline vxMatrix4x4 Scaling(float x, float y, float z) {
    vxMatrix4x4 m;
    return vxMatrix4x4::Scaling(vxVector3D(x, y, z), m);
}

/** The bits of a float, to compare floats (NaN included) exactly. */
inline std::uint32_t Bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

/** Whether every component is the quiet NaN of an undefined vector. */
inline bool IsMarker(const vxVector3D& v) {
    return Bits(v.x) == 0x7FC00000u && Bits(v.y) == 0x7FC00000u && Bits(v.z) == 0x7FC00000u;
}

inline bool IsUnit(const vxVector3D& v) {
    return std::fabs(v.Length() - 1.f) < 1e-5f;
}

inline void ExpectVec(const vxVector3D& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

inline void ExpectNear(const vxVector3D& got, const vxVector3D& want, float tolerance, const std::string& what = "") {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

} // namespace VorlixTest
