/** The imported scene: node tree and the arrays the nodes refer to. */
#pragma once
#ifndef VX_SCENE_H_INC
#define VX_SCENE_H_INC

#include "types.h"
#include "mesh.h"
#include "material.h"
#include "anim.h"
#include "texture.h"
#include "light.h"
#include "camera.h"
#include "metadata.h"

#ifdef __cplusplus
#include <cstring>
#include <utility>
#include <vector>
#endif

/** Scene flag bits. */
/** The scene lacks parts a complete scene has (meshes, say): a skeleton, a camera path, or what
 *  was left of a damaged file. */
#define VX_SCENE_FLAGS_INCOMPLETE 0x1
/** Faces may share vertices (after joining); unset, every face corner has its own vertex. */
#define VX_SCENE_FLAGS_NON_VERBOSE_FORMAT 0x8
/** The scene is a height-map terrain. */
#define VX_SCENE_FLAGS_TERRAIN 0x10

#ifdef __cplusplus

namespace Vorlix {
class Importer;
/** Library-side bookkeeping of a scene. */
struct ScenePrivateData {
    ScenePrivateData() : mOrigImporter(nullptr), mPPStepsApplied(0), mIsCopy(false) {}
    /** The importer that owns the scene when it came through the C interface. */
    Importer* mOrigImporter;
    /** Post-processing flags already run on the scene. */
    unsigned int mPPStepsApplied;
    /** True for a copy made by the C interface. */
    bool mIsCopy;
};
} // namespace Vorlix

struct vxNode {
    vxNode() : mParent(nullptr), mNumChildren(0), mChildren(nullptr), mNumMeshes(0), mMeshes(nullptr), mMetaData(nullptr) {}
    /** The name is cut to its first VX_MAXLEN - 1 characters. */
    explicit vxNode(const std::string& name)
        : mName(name), mParent(nullptr), mNumChildren(0), mChildren(nullptr), mNumMeshes(0), mMeshes(nullptr), mMetaData(nullptr) {}
    vxNode(const vxNode&) = delete;
    vxNode& operator=(const vxNode&) = delete;
    /** Frees the subtree without recursion, so deep trees cannot exhaust the stack, and without
     *  allocating, so it may run when memory is out: it walks down along the last child left,
     *  pointing that child's mParent at the node it came from, and back up along mParent. */
    ~vxNode() {
        vxNode* n = this;
        for (;;) {
            if (n->mChildren && n->mNumChildren > 0) {
                vxNode* child = n->mChildren[--n->mNumChildren];
                if (child) {
                    child->mParent = n;
                    n = child;
                }
                continue;
            }
            delete[] n->mChildren;
            n->mChildren = nullptr;
            n->mNumChildren = 0;
            if (n == this) break;
            vxNode* up = n->mParent;
            delete n; // childless now: its own walk ends at once
            n = up;
        }
        delete[] mMeshes;
        delete mMetaData;
    }

    /** Pre-order depth-first search by exact name; null when absent. A node
     *  is tested when the walk reaches it, so the cost is that of the nodes
     *  before the match, however many children they have. */
    vxNode* FindNode(const char* name) {
        if (!std::strcmp(mName.data, name)) return this;
        // The path from this node down, each entry with its next child.
        std::vector<std::pair<vxNode*, unsigned int>> path(1, std::make_pair(this, 0u));
        while (!path.empty()) {
            vxNode* n = path.back().first;
            const unsigned int next = path.back().second;
            if (!n->mChildren || next >= n->mNumChildren) {
                path.pop_back();
                continue;
            }
            path.back().second = next + 1;
            vxNode* child = n->mChildren[next];
            if (!child) continue;
            if (!std::strcmp(child->mName.data, name)) return child;
            path.push_back(std::make_pair(child, 0u));
        }
        return nullptr;
    }
    const vxNode* FindNode(const char* name) const { return const_cast<vxNode*>(this)->FindNode(name); }
    vxNode* FindNode(const vxString& name) { return FindNode(name.data); }
    const vxNode* FindNode(const vxString& name) const { return FindNode(name.data); }

    /** Name of the node; bones, lights, cameras and animation channels refer to nodes by it. */
    vxString mName;
    /** Transformation relative to the parent node (column vectors, translation in a4 b4 c4). */
    vxMatrix4x4 mTransformation;
    /** The parent node, not owned; null for the root. */
    vxNode* mParent;
    /** Number of entries in mChildren. */
    unsigned int mNumChildren;
    /** Owned array of owned child nodes, or null. */
    vxNode** mChildren;
    /** Number of entries in mMeshes. */
    unsigned int mNumMeshes;
    /** Owned array of indices into vxScene::mMeshes of the meshes this node places, or null. */
    unsigned int* mMeshes;
    /** Owned metadata (keys and typed values) from the file, or null. */
    vxMetadata* mMetaData;
};

struct vxScene {
    vxScene()
        : mFlags(0), mRootNode(nullptr), mNumMeshes(0), mMeshes(nullptr), mNumMaterials(0), mMaterials(nullptr),
          mNumAnimations(0), mAnimations(nullptr), mNumTextures(0), mTextures(nullptr), mNumLights(0),
          mLights(nullptr), mNumCameras(0), mCameras(nullptr), mPrivate(new Vorlix::ScenePrivateData()) {}
    vxScene(const vxScene&) = delete;
    vxScene& operator=(const vxScene&) = delete;
    ~vxScene() {
        delete mRootNode;
        if (mNumMeshes && mMeshes) {
            for (unsigned int i = 0; i < mNumMeshes; ++i) delete mMeshes[i];
        }
        delete[] mMeshes;
        if (mNumMaterials && mMaterials) {
            for (unsigned int i = 0; i < mNumMaterials; ++i) delete mMaterials[i];
        }
        delete[] mMaterials;
        if (mNumAnimations && mAnimations) {
            for (unsigned int i = 0; i < mNumAnimations; ++i) delete mAnimations[i];
        }
        delete[] mAnimations;
        if (mNumTextures && mTextures) {
            for (unsigned int i = 0; i < mNumTextures; ++i) delete mTextures[i];
        }
        delete[] mTextures;
        if (mNumLights && mLights) {
            for (unsigned int i = 0; i < mNumLights; ++i) delete mLights[i];
        }
        delete[] mLights;
        if (mNumCameras && mCameras) {
            for (unsigned int i = 0; i < mNumCameras; ++i) delete mCameras[i];
        }
        delete[] mCameras;
        delete mPrivate;
    }

    bool HasMeshes() const { return mMeshes != nullptr && mNumMeshes > 0; }
    bool HasMaterials() const { return mMaterials != nullptr && mNumMaterials > 0; }
    bool HasLights() const { return mLights != nullptr && mNumLights > 0; }
    bool HasTextures() const { return mTextures != nullptr && mNumTextures > 0; }
    bool HasCameras() const { return mCameras != nullptr && mNumCameras > 0; }
    bool HasAnimations() const { return mAnimations != nullptr && mNumAnimations > 0; }

    /** VX_SCENE_FLAGS_* bits; 0 for a complete scene in verbose format. */
    unsigned int mFlags;
    /** Owned root of the node tree; never null in a scene the importer returns. */
    vxNode* mRootNode;
    /** Number of entries in mMeshes. */
    unsigned int mNumMeshes;
    /** Owned array of owned meshes, referred to by index from the nodes. */
    vxMesh** mMeshes;
    /** Number of entries in mMaterials. */
    unsigned int mNumMaterials;
    /** Owned array of owned materials, referred to by vxMesh::mMaterialIndex. */
    vxMaterial** mMaterials;
    /** Number of entries in mAnimations. */
    unsigned int mNumAnimations;
    /** Owned array of owned animations, or null. */
    vxAnimation** mAnimations;
    /** Number of entries in mTextures. */
    unsigned int mNumTextures;
    /** Owned array of owned embedded textures; a material names texture n as "*n". */
    vxTexture** mTextures;
    /** Number of entries in mLights. */
    unsigned int mNumLights;
    /** Owned array of owned lights, or null. */
    vxLight** mLights;
    /** Number of entries in mCameras. */
    unsigned int mNumCameras;
    /** Owned array of owned cameras, or null. */
    vxCamera** mCameras;
    /** Owned library-side bookkeeping; do not touch. */
    Vorlix::ScenePrivateData* mPrivate;
};

#else

/* The same structures for C; their fields are described above. */

struct vxNode {
    struct vxString mName;
    struct vxMatrix4x4 mTransformation;
    struct vxNode* mParent;
    unsigned int mNumChildren;
    struct vxNode** mChildren;
    unsigned int mNumMeshes;
    unsigned int* mMeshes;
    struct vxMetadata* mMetaData;
};
struct vxScene {
    unsigned int mFlags;
    struct vxNode* mRootNode;
    unsigned int mNumMeshes;
    struct vxMesh** mMeshes;
    unsigned int mNumMaterials;
    struct vxMaterial** mMaterials;
    unsigned int mNumAnimations;
    struct vxAnimation** mAnimations;
    unsigned int mNumTextures;
    struct vxTexture** mTextures;
    unsigned int mNumLights;
    struct vxLight** mLights;
    unsigned int mNumCameras;
    struct vxCamera** mCameras;
    void* mPrivate;
};
typedef struct vxNode vxNode;
typedef struct vxScene vxScene;

#endif

#endif
