/** Meshes, faces, bones and animation meshes. */
#pragma once
#ifndef VX_MESH_H_INC
#define VX_MESH_H_INC

#include "types.h"

/** Limits checked by scene validation. */
#define VX_MAX_FACE_INDICES 0x7fff
#define VX_MAX_BONE_WEIGHTS 0x7fffffff
#define VX_MAX_VERTICES 0x7fffffff
#define VX_MAX_FACES 0x7fffffff
/** Colour and texture-coordinate sets per mesh. */
#define VX_MAX_NUMBER_OF_COLOR_SETS 0x8
#define VX_MAX_NUMBER_OF_TEXTURECOORDS 0x8

/** Primitive kinds present among a mesh's faces (bits). */
typedef enum vxPrimitiveType {
    vxPrimitiveType_POINT = 0x1,
    vxPrimitiveType_LINE = 0x2,
    vxPrimitiveType_TRIANGLE = 0x4,
    vxPrimitiveType_POLYGON = 0x8,
    _VX_ENFORCE_ENUM_SIZE_vxPrimitiveType = 0x7fffffff
} vxPrimitiveType;

/** The primitive bit of a face with n indices. */
#define VX_PRIMITIVE_TYPE_FOR_N_INDICES(n) \
    ((n) > 3 ? vxPrimitiveType_POLYGON : (vxPrimitiveType)(1u << ((n) - 1)))

#ifdef __cplusplus

struct vxFace {
    vxFace() : mNumIndices(0), mIndices(nullptr) {}
    ~vxFace() { delete[] mIndices; }
    vxFace(const vxFace& o) : mNumIndices(0), mIndices(nullptr) { *this = o; }
    vxFace& operator=(const vxFace& o) {
        if (&o == this) return *this;
        delete[] mIndices;
        mNumIndices = o.mNumIndices;
        if (mNumIndices) {
            mIndices = new unsigned int[mNumIndices];
            std::memcpy(mIndices, o.mIndices, mNumIndices * sizeof(unsigned int));
        } else {
            mIndices = nullptr;
        }
        return *this;
    }
    bool operator==(const vxFace& o) const {
        if (mIndices == o.mIndices) return true;
        if (mIndices == nullptr || o.mIndices == nullptr || mNumIndices != o.mNumIndices) return false;
        for (unsigned int i = 0; i < mNumIndices; ++i) if (mIndices[i] != o.mIndices[i]) return false;
        return true;
    }
    bool operator!=(const vxFace& o) const { return !(*this == o); }

    unsigned int mNumIndices;
    unsigned int* mIndices;
};

struct vxVertexWeight {
    vxVertexWeight() : mVertexId(0), mWeight(0.f) {}
    vxVertexWeight(unsigned int id, float w) : mVertexId(id), mWeight(w) {}
    unsigned int mVertexId;
    float mWeight;
};

struct vxBone {
    vxBone() : mNumWeights(0), mWeights(nullptr) {}
    vxBone(const vxBone&) = delete;
    vxBone& operator=(const vxBone&) = delete;
    ~vxBone() { delete[] mWeights; }

    vxString mName;
    unsigned int mNumWeights;
    vxVertexWeight* mWeights;
    vxMatrix4x4 mOffsetMatrix;
};

struct vxAnimMesh {
    vxAnimMesh() : mVertices(nullptr), mNormals(nullptr), mTangents(nullptr), mBitangents(nullptr), mNumVertices(0) {
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++i) mTextureCoords[i] = nullptr;
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_COLOR_SETS; ++i) mColors[i] = nullptr;
    }
    vxAnimMesh(const vxAnimMesh&) = delete;
    vxAnimMesh& operator=(const vxAnimMesh&) = delete;
    ~vxAnimMesh() {
        delete[] mVertices;
        delete[] mNormals;
        delete[] mTangents;
        delete[] mBitangents;
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++i) delete[] mTextureCoords[i];
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_COLOR_SETS; ++i) delete[] mColors[i];
    }

    vxVector3D* mVertices;
    vxVector3D* mNormals;
    vxVector3D* mTangents;
    vxVector3D* mBitangents;
    vxColor4D* mColors[VX_MAX_NUMBER_OF_COLOR_SETS];
    vxVector3D* mTextureCoords[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    unsigned int mNumVertices;
};

struct vxMesh {
    vxMesh()
        : mPrimitiveTypes(0), mNumVertices(0), mNumFaces(0), mVertices(nullptr), mNormals(nullptr),
          mTangents(nullptr), mBitangents(nullptr), mFaces(nullptr), mNumBones(0), mBones(nullptr),
          mMaterialIndex(0), mNumAnimMeshes(0), mAnimMeshes(nullptr) {
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++i) {
            mNumUVComponents[i] = 0;
            mTextureCoords[i] = nullptr;
        }
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_COLOR_SETS; ++i) mColors[i] = nullptr;
    }
    vxMesh(const vxMesh&) = delete;
    vxMesh& operator=(const vxMesh&) = delete;
    ~vxMesh() {
        delete[] mVertices;
        delete[] mNormals;
        delete[] mTangents;
        delete[] mBitangents;
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++i) delete[] mTextureCoords[i];
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_COLOR_SETS; ++i) delete[] mColors[i];
        if (mBones) {
            for (unsigned int i = 0; i < mNumBones; ++i) delete mBones[i];
            delete[] mBones;
        }
        if (mAnimMeshes) {
            for (unsigned int i = 0; i < mNumAnimMeshes; ++i) delete mAnimMeshes[i];
            delete[] mAnimMeshes;
        }
        delete[] mFaces;
    }

    bool HasPositions() const { return mVertices != nullptr && mNumVertices > 0; }
    bool HasFaces() const { return mFaces != nullptr && mNumFaces > 0; }
    bool HasNormals() const { return mNormals != nullptr && mNumVertices > 0; }
    bool HasTangentsAndBitangents() const { return mTangents != nullptr && mBitangents != nullptr && mNumVertices > 0; }
    bool HasVertexColors(unsigned int set) const {
        return set < VX_MAX_NUMBER_OF_COLOR_SETS && mColors[set] != nullptr && mNumVertices > 0;
    }
    bool HasTextureCoords(unsigned int set) const {
        return set < VX_MAX_NUMBER_OF_TEXTURECOORDS && mTextureCoords[set] != nullptr && mNumVertices > 0;
    }
    unsigned int GetNumUVChannels() const {
        unsigned int n = 0;
        while (n < VX_MAX_NUMBER_OF_TEXTURECOORDS && mTextureCoords[n]) ++n;
        return n;
    }
    unsigned int GetNumColorChannels() const {
        unsigned int n = 0;
        while (n < VX_MAX_NUMBER_OF_COLOR_SETS && mColors[n]) ++n;
        return n;
    }
    bool HasBones() const { return mBones != nullptr && mNumBones > 0; }

    unsigned int mPrimitiveTypes;
    unsigned int mNumVertices;
    unsigned int mNumFaces;
    vxVector3D* mVertices;
    vxVector3D* mNormals;
    vxVector3D* mTangents;
    vxVector3D* mBitangents;
    vxColor4D* mColors[VX_MAX_NUMBER_OF_COLOR_SETS];
    vxVector3D* mTextureCoords[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    unsigned int mNumUVComponents[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    vxFace* mFaces;
    unsigned int mNumBones;
    vxBone** mBones;
    unsigned int mMaterialIndex;
    vxString mName;
    unsigned int mNumAnimMeshes;
    vxAnimMesh** mAnimMeshes;
};

#else

struct vxFace { unsigned int mNumIndices; unsigned int* mIndices; };
struct vxVertexWeight { unsigned int mVertexId; float mWeight; };
struct vxBone {
    struct vxString mName;
    unsigned int mNumWeights;
    struct vxVertexWeight* mWeights;
    struct vxMatrix4x4 mOffsetMatrix;
};
struct vxAnimMesh {
    struct vxVector3D* mVertices;
    struct vxVector3D* mNormals;
    struct vxVector3D* mTangents;
    struct vxVector3D* mBitangents;
    struct vxColor4D* mColors[VX_MAX_NUMBER_OF_COLOR_SETS];
    struct vxVector3D* mTextureCoords[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    unsigned int mNumVertices;
};
struct vxMesh {
    unsigned int mPrimitiveTypes;
    unsigned int mNumVertices;
    unsigned int mNumFaces;
    struct vxVector3D* mVertices;
    struct vxVector3D* mNormals;
    struct vxVector3D* mTangents;
    struct vxVector3D* mBitangents;
    struct vxColor4D* mColors[VX_MAX_NUMBER_OF_COLOR_SETS];
    struct vxVector3D* mTextureCoords[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    unsigned int mNumUVComponents[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    struct vxFace* mFaces;
    unsigned int mNumBones;
    struct vxBone** mBones;
    unsigned int mMaterialIndex;
    struct vxString mName;
    unsigned int mNumAnimMeshes;
    struct vxAnimMesh** mAnimMeshes;
};
typedef struct vxFace vxFace;
typedef struct vxVertexWeight vxVertexWeight;
typedef struct vxBone vxBone;
typedef struct vxAnimMesh vxAnimMesh;
typedef struct vxMesh vxMesh;

#endif

#endif
