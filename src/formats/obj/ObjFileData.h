// In-memory model of a Wavefront OBJ file and its material libraries.
//
// Faces and their corners live in two flat arrays of the model, so reading a
// face allocates nothing of its own. A mesh receives faces only while it is
// the current one, and the current mesh is always the one created last, so
// the faces of every mesh form one contiguous run of those arrays.
#pragma once

#include <vorlix/mesh.h>
#include <vorlix/types.h>

#include "common/NoIndex.h"
#include "common/ObjectBudget.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vorlix {
namespace ObjFile {

/** "No index": a mesh without material, a corner without normal or texture index. */
using Vorlix::kNoIndex;
/** A face index that can never be in range (past the first or last element). */
constexpr uint32_t kBadIndex = 0xfffffffeu;

/** One corner of a face: indices into the model's pools (kNoIndex when absent). */
struct Corner {
    uint32_t mVertex;
    uint32_t mTexCoord;
    uint32_t mNormal;
};

/** One "f", "l" or "p" statement; its corners follow those of the face before it. */
struct Face {
    uint32_t mNumCorners;
    vxPrimitiveType mPrimitiveType;
};

struct Material {
    explicit Material(const std::string& name = std::string()) { mMaterialName.Set(name); }

    vxString mMaterialName;
    vxString mTexture;
    vxString mTextureSpecular;
    vxString mTextureAmbient;
    vxString mTextureEmissive;
    vxString mTextureBump;
    vxString mTextureNormal;
    vxString mTextureSpecularity;
    vxString mTextureOpacity;
    vxString mTextureDisp;

    /** Clamp flags by texture: diffuse, specular, ambient, emissive, bump, normal,
     *  specularity, opacity, displacement. */
    enum TextureSlot {
        TextureDiffuse = 0,
        TextureSpecular,
        TextureAmbient,
        TextureEmissive,
        TextureBump,
        TextureNormal,
        TextureSpecularity,
        TextureOpacity,
        TextureDisp,
        TextureCount
    };
    bool mClamp[TextureCount] = {};

    vxColor3D mAmbient{0.f, 0.f, 0.f};
    vxColor3D mDiffuse{0.6f, 0.6f, 0.6f};
    vxColor3D mSpecular{0.f, 0.f, 0.f};
    vxColor3D mEmissive{0.f, 0.f, 0.f};
    float mAlpha = 1.f;
    float mShininess = 0.f;
    int mIlluminationModel = 1;
    float mIor = 1.f;

    /** Position of the name in the model's mMaterialLib. */
    uint32_t mIndex = kNoIndex;
};

struct Object;

struct Mesh {
    /** The object the mesh belongs to; null for none. */
    Object* mObject = nullptr;
    /** First face in the model's mFaces and number of faces. */
    size_t mFirstFace = 0;
    size_t mNumFaces = 0;
    /** First corner in the model's mCorners. */
    size_t mFirstCorner = 0;
    /** Corners (position indices) of all faces. */
    size_t mNumIndices = 0;
    /** Entry 0: corners that carry a texture index; the others stay 0. */
    size_t mUVCoordinates[VX_MAX_NUMBER_OF_TEXTURECOORDS] = {};
    uint32_t mMaterialIndex = kNoIndex;
    bool mHasNormals = false;
};

struct Object {
    std::string mObjName;
    /** Indices into the model's mMeshes, in creation order. */
    std::vector<uint32_t> mMeshes;
};

struct Model {
    std::string mModelName;
    std::vector<std::unique_ptr<Object>> mObjects;
    Object* mCurrentObject = nullptr;
    Material* mCurrentMaterial = nullptr;
    Material* mDefaultMaterial = nullptr;
    /** Material names in definition order; the position is the material index. */
    std::vector<std::string> mMaterialLib;
    std::vector<vxVector3D> mVertices;
    std::vector<vxVector3D> mNormals;
    std::string mActiveGroup;
    std::vector<vxVector3D> mTextureCoords;
    Mesh* mCurrentMesh = nullptr;
    std::vector<std::unique_ptr<Mesh>> mMeshes;
    std::map<std::string, std::unique_ptr<Material>, std::less<>> mMaterialMap;

    /** Every face of every mesh, in file order, and their corners. */
    std::vector<Face> mFaces;
    std::vector<Corner> mCorners;
    /** Object by name, for "o" statements that name an existing object. */
    std::map<std::string, Object*, std::less<>> mObjectsByName;
    /** Pays for the scene materials the libraries define; the file and its libraries are the input. */
    ObjectBudget mBudget{0};
};

} // namespace ObjFile
} // namespace Vorlix
