// In-memory model of one Collada document: the records the parser fills and
// the loader turns into a scene. Libraries map the document's ids to records.
#pragma once

#include <vorlix/color4.h>
#include <vorlix/light.h>
#include <vorlix/mesh.h>
#include <vorlix/material.h>
#include <vorlix/types.h>
#include <vorlix/vector3.h>

#include "common/NoIndex.h"
#include "common/RecordTree.h"

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Vorlix {
namespace Collada {

enum class TransformType { LookAt = 0, Rotate = 1, Translate = 2, Scale = 3, Skew = 4, Matrix = 5 };

enum class PrimitiveType {
    Invalid = 0,
    Lines = 1,
    LineStrips = 2,
    Triangles = 3,
    TriStrips = 4,
    TriFans = 5,
    PolyList = 6,
    Polygons = 7
};

enum class InputType {
    Invalid = 0,
    Vertex = 1,   // references the mesh's <vertices>
    Position = 2,
    Normal = 3,
    Texcoord = 4,
    Color = 5,
    Tangent = 6,
    Bitangent = 7
};

enum class ShadeType { Invalid = 0, Constant = 1, Lambert = 2, Phong = 3, Blinn = 4 };

enum class ParamType { Sampler = 0, Surface = 1 };

enum class FormatVersion { V1_5 = 0, V1_4 = 1, V1_3 = 2 };

enum class UpDirection { X = 0, Y = 1, Z = 2 };

/** Light kind of an ambient light, which has no public light type. */
constexpr unsigned int kAmbientLight = 0xdeaddead;
/** Spot angles that the document did not give. */
constexpr float kAngleNotGiven = 1e9f;
/** Camera values that the document did not give. */
constexpr float kCameraNotGiven = 1e11f;
/** Sampler UV set that was not resolved from a material binding. */
constexpr unsigned int kUVNotResolved = kNoIndex;

/** Values per transformation kind, indexed by TransformType. */
constexpr unsigned int kTransformValueCount[6] = {9, 4, 3, 3, 7, 16};

struct Transform {
    std::string mSID;
    TransformType mType = TransformType::Matrix;
    float mValues[16] = {};
};

struct Data {
    bool mIsStringArray = false;
    std::vector<float> mValues;
    std::vector<std::string> mStrings;
};

struct Accessor {
    size_t mCount = 0;
    size_t mSize = 0;   // components per element
    size_t mOffset = 0; // first value in the data array
    size_t mStride = 1; // values per element
    std::vector<std::string> mParams;
    size_t mSubOffset[4] = {0, 0, 0, 0}; // position of each value slot within an element
    std::string mSource;
    const Data* mData = nullptr; // not owned

    /** Largest of the sub-offsets. */
    size_t MaxSubOffset() const {
        size_t m = mSubOffset[0];
        for (size_t i = 1; i < 4; ++i) m = mSubOffset[i] > m ? mSubOffset[i] : m;
        return m;
    }
};

struct InputChannel {
    InputType mType = InputType::Invalid;
    size_t mIndex = 0;  // set
    size_t mOffset = 0; // position in a point's index group
    std::string mAccessor;
    const Accessor* mResolved = nullptr; // not owned
};

struct SubMesh {
    std::string mMaterial; // material symbol
    size_t mNumFaces = 0;
};

struct Mesh {
    Mesh() {
        for (unsigned int& n : mNumUVComponents) n = 2;
    }
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    std::string mName;
    std::string mVertexID;
    std::vector<InputChannel> mPerVertexData;

    // One entry per face corner (streams other than positions may be shorter).
    std::vector<vxVector3D> mPositions;
    std::vector<vxVector3D> mNormals;
    std::vector<vxVector3D> mTangents;
    std::vector<vxVector3D> mBitangents;
    std::vector<vxVector3D> mTexCoords[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    std::vector<vxColor4D> mColors[VX_MAX_NUMBER_OF_COLOR_SETS];
    unsigned int mNumUVComponents[VX_MAX_NUMBER_OF_TEXTURECOORDS];

    std::vector<size_t> mFaceSize;       // corners per face
    std::vector<size_t> mFacePosIndices; // document position index per corner
    std::vector<SubMesh> mSubMeshes;
};

struct Image {
    std::string mFileName;
    std::vector<unsigned char> mImageData;
    std::string mEmbeddedFormat;
};

struct Sampler {
    std::string mName; // image id or newparam sid; empty: no texture
    bool mWrapU = true;
    bool mWrapV = true;
    bool mMirrorU = false;
    bool mMirrorV = false;
    vxTextureOp mOp = vxTextureOp_Multiply;
    vxUVTransform mTransform;
    std::string mUVChannel;
    unsigned int mUVId = kUVNotResolved;
    float mWeighting = 1.0f;
    float mMixWithPrevious = 1.0f;
};

struct EffectParam {
    ParamType mType = ParamType::Sampler;
    std::string mReference;
};

struct Effect {
    ShadeType mShadeType = ShadeType::Phong;
    vxColor4D mEmissive{0.f, 0.f, 0.f, 1.f};
    vxColor4D mAmbient{0.1f, 0.1f, 0.1f, 1.f};
    vxColor4D mDiffuse{0.6f, 0.6f, 0.6f, 1.f};
    vxColor4D mSpecular{0.4f, 0.4f, 0.4f, 1.f};
    vxColor4D mTransparent{0.f, 0.f, 0.f, 1.f};
    vxColor4D mReflective{0.f, 0.f, 0.f, 0.f};
    Sampler mTexEmissive;
    Sampler mTexAmbient;
    Sampler mTexDiffuse;
    Sampler mTexSpecular;
    Sampler mTexTransparent;
    Sampler mTexBump;
    Sampler mTexReflective;
    float mShininess = 10.0f;
    float mRefractIndex = 1.0f;
    float mReflectivity = 1.0f;
    float mTransparency = 0.0f;
    std::map<std::string, EffectParam> mParams;
    bool mDoubleSided = false;
    bool mWireframe = false;
    bool mFaceted = false;
};

struct Material {
    std::string mEffect;
};

struct Light {
    unsigned int mType = vxLightSource_UNDEFINED; // or kAmbientLight
    vxColor3D mColor{0.f, 0.f, 0.f};
    float mAttConstant = 1.0f;
    float mAttLinear = 0.0f;
    float mAttQuadratic = 0.0f;
    float mFalloffAngle = 180.0f;
    float mFalloffExponent = 0.0f;
    float mPenumbraAngle = kAngleNotGiven;
    float mOuterAngle = kAngleNotGiven;
    float mIntensity = 1.0f;
};

struct Camera {
    std::string mName;
    bool mOrtho = false;
    float mHorFov = kCameraNotGiven;
    float mVerFov = kCameraNotGiven;
    float mAspect = kCameraNotGiven;
    float mZNear = 0.1f;
    float mZFar = 1000.0f;
};

enum class ControllerType { Skin = 0, Morph = 1 };

/** How morph targets combine with the base mesh. */
enum class MorphMethod { Normalized = 0, Relative = 1 };

struct Controller {
    ControllerType mType = ControllerType::Skin;
    std::string mMeshId; // skinned geometry, or the base mesh of a morph
    std::string mJointNameSource;
    // A skin without <bind_shape_matrix> binds the mesh as it is.
    float mBindShapeMatrix[16] = {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f};
    std::string mJointOffsetMatrixSource;
    InputChannel mWeightInputJoints;
    InputChannel mWeightInputWeights;
    std::vector<size_t> mWeightCounts;                 // influences per position
    std::vector<std::pair<size_t, size_t>> mWeights;   // (joint index, weight index)

    MorphMethod mMethod = MorphMethod::Normalized;
    std::string mMorphTarget; // source of the target geometry ids
    std::string mMorphWeight; // source of the target weights
};

struct InputSemanticMapEntry {
    unsigned int mSet = 0;
    InputType mType = InputType::Invalid;
};

struct SemanticMappingTable {
    std::string mMatName;
    std::map<std::string, InputSemanticMapEntry> mMap;
};

struct MeshInstance {
    std::string mMeshOrController;
    std::map<std::string, SemanticMappingTable> mMaterials; // by symbol
};

struct LightInstance {
    std::string mLight;
};

struct CameraInstance {
    std::string mCamera;
};

struct NodeInstance {
    std::string mNode;
};

/** A node or visual scene; owns its children. */
struct Node {
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node() { DeleteRecordsBelow(this, &Node::mChildren, &Node::mParent); }

    std::string mName;
    std::string mID;
    std::string mSID;
    Node* mParent = nullptr; // not owned
    std::vector<Node*> mChildren;
    std::vector<Transform> mTransforms;
    std::vector<MeshInstance> mMeshes;
    std::vector<LightInstance> mLights;
    std::vector<CameraInstance> mCameras;
    std::vector<NodeInstance> mNodeInstances;
    std::string mPrimaryCamera;
};

struct AnimationChannel {
    std::string mTarget;
    std::string mSourceTimes;
    std::string mSourceValues;
};

/** An animation; owns its sub-animations. */
struct Animation {
    Animation() = default;
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;
    ~Animation() { DeleteRecordsBelow(this, &Animation::mSubAnims, &Animation::mParent); }

    std::string mName;
    std::vector<AnimationChannel> mChannels;
    std::vector<Animation*> mSubAnims;
    Animation* mParent = nullptr; // not owned; set as the tree is freed
};

} // namespace Collada
} // namespace Vorlix
