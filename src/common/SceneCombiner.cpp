#include "common/SceneCombiner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace Vorlix {

namespace {

// A new array of n elements holding src's first n; null for a null src.
template <typename T>
T* DupArray(const T* src, size_t n) {
    if (!src) return nullptr;
    T* out = new T[n];
    std::copy(src, src + n, out);
    return out;
}

// Duplicates the vertex streams shared by meshes and animation meshes. A
// mesh without vertices gets no texture-coordinate or colour sets; of the
// others every present set is copied, a set behind an absent one too.
template <typename TMesh>
void CopyVertexStreams(TMesh& to, const TMesh& from) {
    const size_t numVertices = from.mNumVertices;
    to.mVertices = DupArray(from.mVertices, numVertices);
    to.mNormals = DupArray(from.mNormals, numVertices);
    to.mTangents = DupArray(from.mTangents, numVertices);
    to.mBitangents = DupArray(from.mBitangents, numVertices);
    if (!numVertices) return;
    for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++i) {
        to.mTextureCoords[i] = DupArray(from.mTextureCoords[i], numVertices);
    }
    for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_COLOR_SETS; ++i) {
        to.mColors[i] = DupArray(from.mColors[i], numVertices);
    }
}

// Copies an array of owned element pointers into out/outCount. The array is
// attached (zeroed) before the first element is copied, so the owner's
// destructor frees whatever was made when a copy fails part-way. Null
// entries stay null; a null array or a count of 0 gives a null array.
template <typename T>
void CopyPtrArray(T**& out, unsigned int& outCount, T* const* src, unsigned int count) {
    out = nullptr;
    outCount = count;
    if (count == 0 || !src) return;
    out = new T*[count]();
    for (unsigned int i = 0; i < count; ++i) {
        if (src[i]) SceneCombiner::Copy(&out[i], src[i]);
    }
}

// A node without its children: name, transformation, mesh indices, metadata.
vxNode* CopyNodeOnly(const vxNode* src) {
    std::unique_ptr<vxNode> node(new vxNode());
    node->mName = src->mName;
    node->mTransformation = src->mTransformation;
    node->mNumMeshes = src->mNumMeshes;
    node->mMeshes = DupArray(src->mMeshes, src->mNumMeshes);
    if (src->mMetaData) SceneCombiner::Copy(&node->mMetaData, src->mMetaData);
    return node.release();
}

// A fresh object holding one metadata value; null for a null value or an
// unknown type tag (its size is unknown, so it cannot be copied).
void* CopyMetadataValue(const vxMetadataEntry& e) {
    if (!e.mData) return nullptr;
    switch (e.mType) {
    case vxMetadataType_Bool: return new bool(*static_cast<const bool*>(e.mData));
    case vxMetadataType_Int: return new int32_t(*static_cast<const int32_t*>(e.mData));
    case vxMetadataType_UInt64: return new uint64_t(*static_cast<const uint64_t*>(e.mData));
    case vxMetadataType_Float: return new float(*static_cast<const float*>(e.mData));
    case vxMetadataType_String: return new vxString(*static_cast<const vxString*>(e.mData));
    case vxMetadataType_Vector3D: return new vxVector3D(*static_cast<const vxVector3D*>(e.mData));
    default: return nullptr;
    }
}

// Sets every field of to from from, taking over pointers without copying.
void AssignSceneFields(vxScene& to, const vxScene& from) {
    to.mFlags = from.mFlags;
    to.mRootNode = from.mRootNode;
    to.mNumMeshes = from.mNumMeshes;
    to.mMeshes = from.mMeshes;
    to.mNumMaterials = from.mNumMaterials;
    to.mMaterials = from.mMaterials;
    to.mNumAnimations = from.mNumAnimations;
    to.mAnimations = from.mAnimations;
    to.mNumTextures = from.mNumTextures;
    to.mTextures = from.mTextures;
    to.mNumLights = from.mNumLights;
    to.mLights = from.mLights;
    to.mNumCameras = from.mNumCameras;
    to.mCameras = from.mCameras;
    to.mPrivate = from.mPrivate;
}

void SwapSceneFields(vxScene& a, vxScene& b) {
    std::swap(a.mFlags, b.mFlags);
    std::swap(a.mRootNode, b.mRootNode);
    std::swap(a.mNumMeshes, b.mNumMeshes);
    std::swap(a.mMeshes, b.mMeshes);
    std::swap(a.mNumMaterials, b.mNumMaterials);
    std::swap(a.mMaterials, b.mMaterials);
    std::swap(a.mNumAnimations, b.mNumAnimations);
    std::swap(a.mAnimations, b.mAnimations);
    std::swap(a.mNumTextures, b.mNumTextures);
    std::swap(a.mTextures, b.mTextures);
    std::swap(a.mNumLights, b.mNumLights);
    std::swap(a.mLights, b.mLights);
    std::swap(a.mNumCameras, b.mNumCameras);
    std::swap(a.mCameras, b.mCameras);
    std::swap(a.mPrivate, b.mPrivate);
}

} // namespace

// ---------------------------------------------------------------------------
void SceneCombiner::CopyScene(vxScene** dest, const vxScene* src, bool createNew) {
    if (!dest || !src) return;
    const bool fillTarget = !createNew && *dest;
    if (fillTarget && !(*dest)->mPrivate) (*dest)->mPrivate = new ScenePrivateData();

    // Everything is built in a scene of its own first, so a failure leaves
    // *dest untouched and the scene's destructor frees the part made so far.
    std::unique_ptr<vxScene> copy(new vxScene());
    CopyPtrArray(copy->mAnimations, copy->mNumAnimations, src->mAnimations, src->mNumAnimations);
    CopyPtrArray(copy->mTextures, copy->mNumTextures, src->mTextures, src->mNumTextures);
    CopyPtrArray(copy->mMaterials, copy->mNumMaterials, src->mMaterials, src->mNumMaterials);
    CopyPtrArray(copy->mLights, copy->mNumLights, src->mLights, src->mNumLights);
    CopyPtrArray(copy->mCameras, copy->mNumCameras, src->mCameras, src->mNumCameras);
    CopyPtrArray(copy->mMeshes, copy->mNumMeshes, src->mMeshes, src->mNumMeshes);
    if (src->mRootNode) Copy(&copy->mRootNode, src->mRootNode);
    copy->mFlags = src->mFlags;
    const unsigned int stepsApplied = src->mPrivate ? src->mPrivate->mPPStepsApplied : 0;

    if (!fillTarget) {
        copy->mPrivate->mPPStepsApplied = stepsApplied;
        *dest = copy.release();
        return;
    }

    // Fill the given scene: its arrays and root are overwritten, its private
    // data (importer, copy mark) stays.
    vxScene* target = *dest;
    ScenePrivateData* keep = target->mPrivate;
    AssignSceneFields(*target, *copy);
    target->mPrivate = keep;
    target->mPrivate->mPPStepsApplied = stepsApplied;

    // The contents now belong to target; the temporary keeps only its private data.
    copy->mRootNode = nullptr;
    copy->mNumMeshes = copy->mNumMaterials = copy->mNumAnimations = 0;
    copy->mNumTextures = copy->mNumLights = copy->mNumCameras = 0;
    copy->mMeshes = nullptr;
    copy->mMaterials = nullptr;
    copy->mAnimations = nullptr;
    copy->mTextures = nullptr;
    copy->mLights = nullptr;
    copy->mCameras = nullptr;
}

void SceneCombiner::CopySceneFlat(vxScene** dest, const vxScene* src) {
    if (!dest || !src || *dest == src) return;

    if (!*dest) {
        *dest = new vxScene();
    } else if (!((*dest)->mPrivate && (*dest)->mPrivate == src->mPrivate)) {
        // Empty the scene in place: its old contents go with a temporary
        // scene, so the object keeps its address. A destination that already
        // shares src's contents (an earlier flat copy) is not emptied, since
        // that would free what src still holds.
        vxScene old;
        SwapSceneFields(old, **dest);
    }

    vxScene* target = *dest;
    if (target->mPrivate != src->mPrivate) delete target->mPrivate;
    AssignSceneFields(*target, *src);
}

// ---------------------------------------------------------------------------
void SceneCombiner::Copy(vxMesh** dest, const vxMesh* src) {
    if (!dest || !src) return;
    std::unique_ptr<vxMesh> mesh(new vxMesh());
    mesh->mPrimitiveTypes = src->mPrimitiveTypes;
    mesh->mNumVertices = src->mNumVertices;
    mesh->mNumFaces = src->mNumFaces;
    mesh->mMaterialIndex = src->mMaterialIndex;
    mesh->mName = src->mName;

    for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++i) {
        mesh->mNumUVComponents[i] = src->mNumUVComponents[i];
    }
    CopyVertexStreams(*mesh, *src);

    CopyPtrArray(mesh->mBones, mesh->mNumBones, src->mBones, src->mNumBones);

    if (src->mFaces) {
        mesh->mFaces = new vxFace[src->mNumFaces];
        for (unsigned int i = 0; i < src->mNumFaces; ++i) {
            const vxFace& from = src->mFaces[i];
            vxFace& to = mesh->mFaces[i];
            to.mIndices = DupArray(from.mIndices, from.mNumIndices);
            to.mNumIndices = from.mNumIndices;
        }
    }

    CopyPtrArray(mesh->mAnimMeshes, mesh->mNumAnimMeshes, src->mAnimMeshes, src->mNumAnimMeshes);
    *dest = mesh.release();
}

void SceneCombiner::Copy(vxAnimMesh** dest, const vxAnimMesh* src) {
    if (!dest || !src) return;
    std::unique_ptr<vxAnimMesh> mesh(new vxAnimMesh());
    mesh->mNumVertices = src->mNumVertices;
    CopyVertexStreams(*mesh, *src);
    *dest = mesh.release();
}

void SceneCombiner::Copy(vxBone** dest, const vxBone* src) {
    if (!dest || !src) return;
    std::unique_ptr<vxBone> bone(new vxBone());
    bone->mName = src->mName;
    bone->mOffsetMatrix = src->mOffsetMatrix;
    bone->mNumWeights = src->mNumWeights;
    bone->mWeights = DupArray(src->mWeights, src->mNumWeights);
    *dest = bone.release();
}

void SceneCombiner::Copy(vxMaterial** dest, const vxMaterial* src) {
    if (!dest || !src) return;
    std::unique_ptr<vxMaterial> mat(new vxMaterial());

    // Replace the material's own initial list by one of the source's capacity.
    mat->Clear();
    delete[] mat->mProperties;
    mat->mProperties = nullptr;
    mat->mNumAllocated = 0;

    // A null list holds nothing, whatever its count says.
    const unsigned int count = src->mProperties ? src->mNumProperties : 0;
    const unsigned int capacity = std::max(src->mNumAllocated, count);
    mat->mProperties = new vxMaterialProperty*[capacity]();
    mat->mNumAllocated = capacity;

    for (unsigned int i = 0; i < count; ++i) {
        const vxMaterialProperty* from = src->mProperties[i];
        if (from) {
            std::unique_ptr<vxMaterialProperty> prop(new vxMaterialProperty());
            prop->mKey = from->mKey;
            prop->mSemantic = from->mSemantic;
            prop->mIndex = from->mIndex;
            prop->mType = from->mType;
            prop->mData = new char[from->mDataLength]();
            prop->mDataLength = from->mDataLength;
            if (from->mData && from->mDataLength) std::memcpy(prop->mData, from->mData, from->mDataLength);
            mat->mProperties[i] = prop.release();
        }
        mat->mNumProperties = i + 1;
    }
    *dest = mat.release();
}

void SceneCombiner::Copy(vxTexture** dest, const vxTexture* src) {
    if (!dest || !src) return;
    std::unique_ptr<vxTexture> tex(new vxTexture());
    tex->mWidth = src->mWidth;
    tex->mHeight = src->mHeight;
    std::memcpy(tex->achFormatHint, src->achFormatHint, sizeof tex->achFormatHint);

    if (src->pcData) {
        // Compressed data (height 0) is mWidth bytes, raw data 4-byte texels.
        size_t bytes;
        if (src->mHeight == 0) {
            bytes = src->mWidth;
        } else {
            if (src->mWidth > SIZE_MAX / sizeof(vxTexel) / src->mHeight) throw std::bad_alloc();
            bytes = static_cast<size_t>(src->mWidth) * src->mHeight * sizeof(vxTexel);
        }
        if (bytes) {
            tex->pcData = new vxTexel[(bytes + sizeof(vxTexel) - 1) / sizeof(vxTexel)]();
            std::memcpy(tex->pcData, src->pcData, bytes);
        }
    }
    *dest = tex.release();
}

void SceneCombiner::Copy(vxAnimation** dest, const vxAnimation* src) {
    if (!dest || !src) return;
    std::unique_ptr<vxAnimation> anim(new vxAnimation());
    anim->mName = src->mName;
    anim->mDuration = src->mDuration;
    anim->mTicksPerSecond = src->mTicksPerSecond;
    CopyPtrArray(anim->mChannels, anim->mNumChannels, src->mChannels, src->mNumChannels);
    CopyPtrArray(anim->mMeshChannels, anim->mNumMeshChannels, src->mMeshChannels, src->mNumMeshChannels);
    *dest = anim.release();
}

void SceneCombiner::Copy(vxNodeAnim** dest, const vxNodeAnim* src) {
    if (!dest || !src) return;
    std::unique_ptr<vxNodeAnim> channel(new vxNodeAnim());
    channel->mNodeName = src->mNodeName;
    channel->mPreState = src->mPreState;
    channel->mPostState = src->mPostState;
    channel->mNumPositionKeys = src->mNumPositionKeys;
    channel->mPositionKeys = DupArray(src->mPositionKeys, src->mNumPositionKeys);
    channel->mNumRotationKeys = src->mNumRotationKeys;
    channel->mRotationKeys = DupArray(src->mRotationKeys, src->mNumRotationKeys);
    channel->mNumScalingKeys = src->mNumScalingKeys;
    channel->mScalingKeys = DupArray(src->mScalingKeys, src->mNumScalingKeys);
    *dest = channel.release();
}

void SceneCombiner::Copy(vxMeshAnim** dest, const vxMeshAnim* src) {
    if (!dest || !src) return;
    std::unique_ptr<vxMeshAnim> channel(new vxMeshAnim());
    channel->mName = src->mName;
    channel->mNumKeys = src->mNumKeys;
    channel->mKeys = DupArray(src->mKeys, src->mNumKeys);
    *dest = channel.release();
}

void SceneCombiner::Copy(vxCamera** dest, const vxCamera* src) {
    if (!dest || !src) return;
    *dest = new vxCamera(*src);
}

void SceneCombiner::Copy(vxLight** dest, const vxLight* src) {
    if (!dest || !src) return;
    *dest = new vxLight(*src);
}

void SceneCombiner::Copy(vxMetadata** dest, const vxMetadata* src) {
    if (!dest || !src) return;
    std::unique_ptr<vxMetadata> meta(new vxMetadata());
    const unsigned int count = src->mNumProperties;
    meta->mNumProperties = count;
    if (count) {
        meta->mKeys = DupArray(src->mKeys, count);
        if (src->mValues) {
            // Default entries hold no value, so the destructor can run at any point.
            meta->mValues = new vxMetadataEntry[count];
            for (unsigned int i = 0; i < count; ++i) {
                meta->mValues[i].mData = CopyMetadataValue(src->mValues[i]);
                meta->mValues[i].mType = src->mValues[i].mType;
            }
        }
    }
    *dest = meta.release();
}

void SceneCombiner::Copy(vxNode** dest, const vxNode* src) {
    if (!dest || !src) return;

    // Trees made from files may be deep: copy with an explicit stack of
    // (source, copy) pairs whose children are still to be copied.
    std::unique_ptr<vxNode> top(CopyNodeOnly(src));
    std::vector<std::pair<const vxNode*, vxNode*>> pending;
    pending.emplace_back(src, top.get());
    while (!pending.empty()) {
        const vxNode* from = pending.back().first;
        vxNode* to = pending.back().second;
        pending.pop_back();

        to->mNumChildren = from->mNumChildren;
        if (from->mNumChildren == 0 || !from->mChildren) continue;
        to->mChildren = new vxNode*[from->mNumChildren]();
        for (unsigned int i = 0; i < from->mNumChildren; ++i) {
            const vxNode* child = from->mChildren[i];
            if (!child) continue;
            to->mChildren[i] = CopyNodeOnly(child);
            to->mChildren[i]->mParent = to;
            pending.emplace_back(child, to->mChildren[i]);
        }
    }
    // The top copy keeps the source's parent.
    top->mParent = src->mParent;
    *dest = top.release();
}

} // namespace Vorlix
