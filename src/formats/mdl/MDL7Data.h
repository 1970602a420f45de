// Working data of the MDL7 reader: bones with their keys, per-group corner
// data, the split of a group by material and the materials shared by the file.
#pragma once

#include <vorlix/anim.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>

#include "formats/mdl/MDLFileData.h"

#include "common/ObjectBudget.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Vorlix {
namespace MDL {

/** One bone: name and offset matrix of the vxBone, its parent, rest position and keys. */
struct IntBone_MDL7 : vxBone {
    uint32_t mParentIndex = kNoParent;
    vxVector3D mPosition;
    std::vector<vxVectorKey> mPositionKeys;
    std::vector<vxVectorKey> mScalingKeys;
    std::vector<vxQuatKey> mRotationKeys;
};

/** A material made for a face that uses two skins. */
struct IntMaterial_MDL7 {
    std::unique_ptr<vxMaterial> mMaterial;
    uint32_t mSkins[2] = {0, 0};
};

/** Data of one file, alive during one MDL7 import. */
struct IntSharedData_MDL7 {
    IntSharedData_MDL7() = default;
    IntSharedData_MDL7(const IntSharedData_MDL7&) = delete;
    IntSharedData_MDL7& operator=(const IntSharedData_MDL7&) = delete;
    ~IntSharedData_MDL7() {
        for (vxMaterial* m : mMaterials) delete m;
    }

    /** Materials of the skins read so far (and the default material); owned until handed to the scene. */
    std::vector<vxMaterial*> mMaterials;
    /** Materials of skin pairs, by first use; they follow the skin materials in the scene. */
    std::vector<IntMaterial_MDL7> mPairMaterials;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> mPairIndex;
    /** Pays for the pair materials and their meshes: faces past it keep only their first skin. */
    ObjectBudget mObjects{0};
    /** The bones; empty when the model has no usable bones. */
    std::vector<std::unique_ptr<IntBone_MDL7>> mBones;
    uint32_t mNumBones = 0;

    bool HasBones() const { return !mBones.empty(); }
};

/** Where the parts of one group lie in the file, and its counts. */
struct IntGroupInfo_MDL7 {
    uint32_t mIndex = 0;
    uint64_t mGroup = 0;
    uint64_t mTexCoords = 0;
    uint64_t mTriangles = 0;
    uint64_t mVertices = 0;
    uint32_t mNumSkins = 0;
    uint32_t mNumTexCoords = 0;
    uint32_t mNumTriangles = 0;
    uint32_t mNumVertices = 0;
    uint32_t mNumFrames = 0;
};

/** One triangle: its three output corners and its two skin indices. */
struct IntFace_MDL7 {
    uint32_t mIndices[3] = {0, 0, 0};
    uint32_t mSkins[2] = {0, 0};
};

/** Faces and per-corner vertex data of one group (three corners per triangle). */
struct IntGroupData_MDL7 {
    std::vector<IntFace_MDL7> mFaces;
    /** The group vertex each corner uses. */
    std::vector<uint32_t> mCornerVertices;
    std::vector<vxVector3D> mCornerPositions;
    std::vector<vxVector3D> mCornerNormals;
    std::vector<uint32_t> mCornerBones;
    std::vector<vxVector3D> mCornerTexCoords1;
    std::vector<vxVector3D> mCornerTexCoords2;
    bool mNeedTwoTexCoordSets = false;
};

/** The faces of one group by material, and the meshes made of them. */
struct IntSplitGroupData_MDL7 {
    explicit IntSplitGroupData_MDL7(IntSharedData_MDL7& shared) : mShared(shared) {}

    /** Face indices by material list: skin materials first, then pair materials; only
     *  lists that hold faces are present, in material order. */
    std::map<uint32_t, std::vector<uint32_t>> mFaceLists;
    /** Number of skin materials when the group was split. */
    uint32_t mNumSkinMaterials = 0;
    IntSharedData_MDL7& mShared;
    /** The group's meshes, with the pair-material index of each (kNoSkin for a skin material). */
    std::vector<std::unique_ptr<vxMesh>> mMeshes;
    std::vector<uint32_t> mMeshPairs;
};

/** One frame of a group: its index and where its record lies. */
struct IntFrameInfo_MDL7 {
    uint32_t mIndex = 0;
    uint64_t mOffset = 0;
    uint32_t mNumVertices = 0;
    uint32_t mNumTransforms = 0;
};

} // namespace MDL
} // namespace Vorlix
