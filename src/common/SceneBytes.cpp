/*
 * Estimates how much memory a scene takes by adding up structure sizes, array sizes and fixed
 * costs from ObjectBudget. Small functions measure a node, an animation, a texture or a mesh, and
 * SceneBytes joins their sums for the whole scene, which SceneAccount then enters in a memory
 * account. The scene is only read. Null objects and null arrays are passed over, and counts are
 * widened to 64 bits before they are multiplied, so that large meshes do not overflow 32 bits.
 */
#include "common/SceneBytes.h"

#include "common/ObjectBudget.h"

#include <vorlix/scene.h>

#include <vector>

namespace Vorlix {

namespace {

// An allocation of its own costs about this much besides its bytes.
constexpr uint64_t kBlockOverhead = 16;

} // namespace

// Positions are counted whether or not the array exists. A mesh with normals and one texture set
// thus costs three vxVector3D per vertex.
uint64_t BytesPerVertex(const vxMesh* mesh) {
    if (!mesh) return 0;
    const vxMesh& m = *mesh;
    uint64_t perVertex = sizeof(vxVector3D);
    if (m.mNormals) perVertex += sizeof(vxVector3D);
    if (m.mTangents) perVertex += sizeof(vxVector3D);
    if (m.mBitangents) perVertex += sizeof(vxVector3D);
    // Every slot is tested, so a set behind an empty slot is counted too.
    for (unsigned int k = 0; k < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++k) {
        if (m.mTextureCoords[k]) perVertex += sizeof(vxVector3D);
    }
    for (unsigned int k = 0; k < VX_MAX_NUMBER_OF_COLOR_SETS; ++k) {
        if (m.mColors[k]) perVertex += sizeof(vxColor4D);
    }
    return perVertex;
}

namespace {

uint64_t NodeBytes(const vxNode& n) {
    uint64_t bytes = ObjectBudget::BytesOf(ObjectBudget::Node) + uint64_t(n.mNumMeshes) * sizeof(unsigned int);
    if (n.mMetaData) {
        // A key and a value, most often a string of its own.
        bytes += uint64_t(n.mMetaData->mNumProperties) * (ObjectBudget::BytesOf(ObjectBudget::Metadata) + kBlockOverhead);
    }
    return bytes;
}

// Uses a stack of its own instead of recursion, so a very deep tree cannot exhaust the call stack.
// The visiting order does not matter for a sum.
uint64_t TreeBytes(const vxNode* root) {
    if (!root) return 0;
    uint64_t bytes = 0;
    std::vector<const vxNode*> pending(1, root);
    while (!pending.empty()) {
        const vxNode* n = pending.back();
        pending.pop_back();
        bytes += NodeBytes(*n);
        for (unsigned int i = 0; n->mChildren && i < n->mNumChildren; ++i) {
            if (n->mChildren[i]) pending.push_back(n->mChildren[i]);
        }
    }
    return bytes;
}

// The array pointer is tested in the loop condition, so a channel count without an array adds
// nothing.
uint64_t AnimationBytes(const vxAnimation& a) {
    uint64_t bytes = sizeof(vxAnimation);
    for (unsigned int i = 0; a.mChannels && i < a.mNumChannels; ++i) {
        const vxNodeAnim* c = a.mChannels[i];
        if (!c) continue;
        bytes += ObjectBudget::BytesOf(ObjectBudget::Channel) + uint64_t(c->mNumPositionKeys) * sizeof(vxVectorKey) +
                 uint64_t(c->mNumRotationKeys) * sizeof(vxQuatKey) + uint64_t(c->mNumScalingKeys) * sizeof(vxVectorKey);
    }
    for (unsigned int i = 0; a.mMeshChannels && i < a.mNumMeshChannels; ++i) {
        const vxMeshAnim* c = a.mMeshChannels[i];
        if (c) bytes += sizeof(vxMeshAnim) + uint64_t(c->mNumKeys) * sizeof(vxMeshKey);
    }
    return bytes;
}

uint64_t TextureBytes(const vxTexture& t) {
    // A height of 0 marks a compressed texture, whose width is its size in bytes: width 5000 and
    // height 0 count as 5000 bytes, not as texels.
    const uint64_t texels = t.mHeight ? uint64_t(t.mWidth) * t.mHeight * sizeof(vxTexel) : t.mWidth;
    return sizeof(vxTexture) + texels;
}

} // namespace

uint64_t MeshGeometryBytes(const vxMesh* mesh) {
    if (!mesh) return 0;
    uint64_t bytes = sizeof(vxMesh) + BytesPerVertex(mesh) * mesh->mNumVertices;
    for (unsigned int i = 0; mesh->mAnimMeshes && i < mesh->mNumAnimMeshes; ++i) {
        const vxAnimMesh* a = mesh->mAnimMeshes[i];
        if (!a) continue;
        // Unlike in BytesPerVertex, missing positions cost nothing here, because an anim mesh may
        // replace just some of the streams.
        uint64_t perVertex = a->mVertices ? sizeof(vxVector3D) : 0;
        if (a->mNormals) perVertex += sizeof(vxVector3D);
        if (a->mTangents) perVertex += sizeof(vxVector3D);
        if (a->mBitangents) perVertex += sizeof(vxVector3D);
        for (unsigned int k = 0; k < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++k) {
            if (a->mTextureCoords[k]) perVertex += sizeof(vxVector3D);
        }
        for (unsigned int k = 0; k < VX_MAX_NUMBER_OF_COLOR_SETS; ++k) {
            if (a->mColors[k]) perVertex += sizeof(vxColor4D);
        }
        bytes += sizeof(vxAnimMesh) + perVertex * a->mNumVertices;
    }
    for (unsigned int f = 0; mesh->mFaces && f < mesh->mNumFaces; ++f) {
        // Each face has an index array of its own, hence the block overhead per face. With 4-byte
        // indices a triangle adds 16 + 12 = 28 bytes to its vxFace.
        bytes += sizeof(vxFace) + kBlockOverhead + uint64_t(mesh->mFaces[f].mNumIndices) * sizeof(unsigned int);
    }
    return bytes;
}

uint64_t MeshBytes(const vxMesh* mesh) {
    if (!mesh) return 0;
    uint64_t bytes = MeshGeometryBytes(mesh);
    for (unsigned int b = 0; mesh->mBones && b < mesh->mNumBones; ++b) {
        const vxBone* bone = mesh->mBones[b];
        // The extra pointer is the bone's slot in mBones.
        if (bone) bytes += sizeof(vxBone) + sizeof(vxBone*) + uint64_t(bone->mNumWeights) * sizeof(vxVertexWeight);
    }
    return bytes;
}

// Lights and cameras have a fixed cost each, so their count is enough and the objects are not
// read.
uint64_t SceneTreeBytes(const vxScene* scene) {
    if (!scene) return 0;
    uint64_t bytes = TreeBytes(scene->mRootNode);
    for (unsigned int i = 0; scene->mAnimations && i < scene->mNumAnimations; ++i) {
        if (scene->mAnimations[i]) bytes += AnimationBytes(*scene->mAnimations[i]);
    }
    bytes += uint64_t(scene->mLights ? scene->mNumLights : 0) * ObjectBudget::BytesOf(ObjectBudget::Light);
    bytes += uint64_t(scene->mCameras ? scene->mNumCameras : 0) * ObjectBudget::BytesOf(ObjectBudget::Camera);
    return bytes;
}

// Nodes, animations, lights and cameras come in through SceneTreeBytes and must not be added again
// here.
uint64_t SceneBytes(const vxScene* scene) {
    if (!scene) return 0;
    uint64_t bytes = sizeof(vxScene) + SceneTreeBytes(scene);
    for (unsigned int i = 0; scene->mMeshes && i < scene->mNumMeshes; ++i) bytes += MeshBytes(scene->mMeshes[i]);
    for (unsigned int i = 0; scene->mMaterials && i < scene->mNumMaterials; ++i) {
        if (scene->mMaterials[i]) bytes += ObjectBudget::BytesOf(*scene->mMaterials[i]);
    }
    for (unsigned int i = 0; scene->mTextures && i < scene->mNumTextures; ++i) {
        if (scene->mTextures[i]) bytes += TextureBytes(*scene->mTextures[i]);
    }
    return bytes;
}

// With an account already current, the result is an empty reference and the scene is not measured.
// Otherwise the same total opens the new account and settles it; a null scene gives a total of 0.
AccountRef SceneAccount(const vxScene* scene) {
    if (MemoryAccount::Current()) return AccountRef();
    const uint64_t bytes = SceneBytes(scene);
    AccountRef account(bytes);
    account->Settle(bytes);
    return account;
}

} // namespace Vorlix
