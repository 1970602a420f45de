// The X reader's own model of a file: frames with their meshes, materials,
// skin weights and animations, as parsed and before conversion into a scene.
#pragma once

#include <vorlix/anim.h>
#include <vorlix/color4.h>
#include <vorlix/matrix4x4.h>
#include <vorlix/mesh.h>
#include <vorlix/types.h>
#include <vorlix/vector2.h>
#include <vorlix/vector3.h>

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vorlix {
namespace XFile {

/** Vertex indices of one face, in file order. */
struct Face {
    std::vector<unsigned int> mIndices;
};

struct TexEntry {
    std::string mName;
    bool mIsNormalMap = false;

    TexEntry() = default;
    TexEntry(std::string name, bool isNormalMap) : mName(std::move(name)), mIsNormalMap(isNormalMap) {}
};

struct Material {
    std::string mName;
    /** Only names a material defined elsewhere. */
    bool mIsReference = false;
    vxColor4D mDiffuse;
    float mSpecularExponent = 0.f;
    vxColor3D mSpecular;
    vxColor3D mEmissive;
    std::vector<TexEntry> mTextures;
    /** Index of the converted material in the scene; set by the conversion. */
    size_t mSceneIndex = std::numeric_limits<size_t>::max();
};

struct BoneWeight {
    unsigned int mVertex = 0;
    float mWeight = 0.f;
};

struct Bone {
    /** Name of the frame the bone moves. */
    std::string mName;
    std::vector<BoneWeight> mWeights;
    vxMatrix4x4 mOffsetMatrix;
};

constexpr unsigned int kMaxTexCoordSets = VX_MAX_NUMBER_OF_TEXTURECOORDS;
constexpr unsigned int kMaxColorSets = VX_MAX_NUMBER_OF_COLOR_SETS;

struct Mesh {
    std::vector<vxVector3D> mPositions;
    std::vector<Face> mFaces;
    std::vector<vxVector3D> mNormals;
    /** One per face of mFaces, indexing mNormals. */
    std::vector<Face> mNormalFaces;
    unsigned int mNumTexCoordSets = 0;
    /** One value per position. */
    std::vector<vxVector2D> mTexCoords[kMaxTexCoordSets];
    unsigned int mNumColorSets = 0;
    /** One value per position. */
    std::vector<vxColor4D> mColors[kMaxColorSets];
    /** One index into mMaterials per face. */
    std::vector<unsigned int> mFaceMaterials;
    std::vector<Material> mMaterials;
    std::vector<Bone> mBones;
};

struct Node {
    std::string mName;
    /** Relative to the parent. */
    vxMatrix4x4 mTransformation;
    Node* mParent = nullptr;
    std::vector<std::unique_ptr<Node>> mChildren;
    std::vector<std::unique_ptr<Mesh>> mMeshes;

    explicit Node(Node* parent = nullptr) : mParent(parent) {}
};

struct MatrixKey {
    double mTime = 0.0;
    vxMatrix4x4 mMatrix;
};

/** The keys of one animated frame. */
struct AnimBone {
    std::string mBoneName;
    std::vector<vxVectorKey> mPosKeys;
    std::vector<vxQuatKey> mRotKeys;
    std::vector<vxVectorKey> mScaleKeys;
    std::vector<MatrixKey> mMatrixKeys;
};

struct Animation {
    std::string mName;
    std::vector<std::unique_ptr<AnimBone>> mBones;
};

struct Scene {
    std::unique_ptr<Node> mRootNode;
    /** Meshes read outside any frame. */
    std::vector<std::unique_ptr<Mesh>> mGlobalMeshes;
    /** Materials read outside any mesh. */
    std::vector<Material> mGlobalMaterials;
    std::vector<std::unique_ptr<Animation>> mAnimations;
    unsigned int mAnimTicksPerSecond = 0;
    /** Frames were left out: they would have made more nodes than the file pays for. */
    bool mIncomplete = false;
};

} // namespace XFile
} // namespace Vorlix
