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

    /** Number of indices: 1 point, 2 line, 3 triangle, more a polygon. */
    unsigned int mNumIndices;
    /** Owned array of mNumIndices vertex indices into the mesh; null when mNumIndices is 0. */
    unsigned int* mIndices;
};

struct vxVertexWeight {
    vxVertexWeight() : mVertexId(0), mWeight(0.f) {}
    vxVertexWeight(unsigned int id, float w) : mVertexId(id), mWeight(w) {}
    /** Index of the vertex in the mesh the bone belongs to. */
    unsigned int mVertexId;
    /** Influence of the bone on that vertex, 0 to 1. */
    float mWeight;
};

struct vxBone {
    vxBone() : mNumWeights(0), mWeights(nullptr) {}
    vxBone(const vxBone&) = delete;
    vxBone& operator=(const vxBone&) = delete;
    ~vxBone() { delete[] mWeights; }

    /** Name of the node the bone is bound to. */
    vxString mName;
    /** Number of entries in mWeights. */
    unsigned int mNumWeights;
    /** Owned array of the vertices the bone moves, with their weights. */
    vxVertexWeight* mWeights;
    /** Transforms from mesh space to bone space in bind pose; identity by default. */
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

    /** Owned array of mNumVertices positions replacing the mesh's, or null to keep them. */
    vxVector3D* mVertices;
    /** Owned array of normals replacing the mesh's, or null. */
    vxVector3D* mNormals;
    /** Owned array of tangents replacing the mesh's, or null. */
    vxVector3D* mTangents;
    /** Owned array of bitangents replacing the mesh's, or null. */
    vxVector3D* mBitangents;
    /** Owned vertex-colour sets replacing the mesh's; null entries keep them. */
    vxColor4D* mColors[VX_MAX_NUMBER_OF_COLOR_SETS];
    /** Owned texture-coordinate sets replacing the mesh's; null entries keep them. */
    vxVector3D* mTextureCoords[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    /** Number of vertices; equals the mesh's mNumVertices. */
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

    /** vxPrimitiveType bits of the faces present; 0 until the importer computes it. */
    unsigned int mPrimitiveTypes;
    /** Number of entries of every vertex stream below. */
    unsigned int mNumVertices;
    /** Number of entries in mFaces. */
    unsigned int mNumFaces;
    /** Owned array of positions in mesh space (the node's transformation places them). */
    vxVector3D* mVertices;
    /** Owned array of unit normals, or null; (0,0,0) where none could be computed. */
    vxVector3D* mNormals;
    /** Owned array of unit tangents (along +u), or null; present with mBitangents only. */
    vxVector3D* mTangents;
    /** Owned array of unit bitangents (along +v), or null; present with mTangents only. */
    vxVector3D* mBitangents;
    /** Owned vertex-colour sets (RGBA, nominally 0 to 1), used sets first; null for a set not present. */
    vxColor4D* mColors[VX_MAX_NUMBER_OF_COLOR_SETS];
    /** Owned texture-coordinate sets, used sets first; null for a set not present. */
    vxVector3D* mTextureCoords[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    /** Components used per texture-coordinate set: 0 absent, 1 (u), 2 (uv) or 3 (uvw). */
    unsigned int mNumUVComponents[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    /** Owned array of mNumFaces faces indexing the vertex streams. */
    vxFace* mFaces;
    /** Number of entries in mBones. */
    unsigned int mNumBones;
    /** Owned array of owned bones that deform this mesh, or null. */
    vxBone** mBones;
    /** Index into vxScene::mMaterials of the material of every face. */
    unsigned int mMaterialIndex;
    /** Name of the mesh; may be empty and need not be unique. */
    vxString mName;
    /** Number of entries in mAnimMeshes. */
    unsigned int mNumAnimMeshes;
    /** Owned array of owned morph targets of this mesh, or null. */
    vxAnimMesh** mAnimMeshes;
};

#else

/* The same structures for C; their fields are described above. */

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
