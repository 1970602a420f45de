// The text syntax shared by MD5 meshes, animations and camera paths: a version
// header, then sections of a header line (name, optional value) and an
// optional brace block of element lines. MD5Parser cuts a prepared buffer into
// sections in place; the three interpreters turn the sections of one file kind
// into plain records.
#pragma once

#include <vorlix/quaternion.h>
#include <vorlix/matrix4x4.h>
#include <vorlix/vector2.h>
#include <vorlix/vector3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Vorlix {
namespace MD5 {

/** One line of a brace block; its line end was overwritten with NUL. */
struct Element {
    char* mText = nullptr;
    uint32_t mLine = 0;
};

struct Section {
    uint32_t mLine = 0;
    std::vector<Element> mElements;
    std::string mName;
    std::string mValue;
};

/** One joint of a mesh file. */
struct BoneDesc {
    std::string mName;
    int32_t mParentIndex = 0;
    vxVector3D mPosition;
    /** x, y, z of the unit rotation quaternion; w is implied. */
    vxVector3D mRotation;
    // Filled while the mesh is built.
    vxQuaternion mRotationQuat;
    vxMatrix4x4 mTransform;
    vxMatrix4x4 mInverseTransform;
    uint32_t mBoneIndex = 0;
};

struct VertexDesc {
    vxVector2D mUV;
    uint32_t mFirstWeight = 0;
    uint32_t mNumWeights = 0;
};

struct WeightDesc {
    uint32_t mJoint = 0;
    float mWeight = 0.f;
    vxVector3D mOffset;
};

/** A triangle; mNumIndices is 0 for one that only a count created. */
struct FaceDesc {
    uint32_t mIndices[3] = {0, 0, 0};
    uint32_t mNumIndices = 0;
};

struct MeshDesc {
    std::vector<WeightDesc> mWeights;
    std::vector<VertexDesc> mVertices;
    std::vector<FaceDesc> mFaces;
    std::string mShader;
};

/** One bone of an animation's hierarchy. */
struct AnimBoneDesc {
    std::string mName;
    int32_t mParentIndex = 0;
    /** Which components the frames animate: bits 1, 2, 4 position x, y, z; 8, 16, 32 rotation x, y, z. */
    uint32_t mFlags = 0;
    /** Index of the bone's first value in each frame's value list. */
    uint32_t mFirstKeyIndex = 0;
};

struct BaseFrameDesc {
    vxVector3D mPosition;
    vxVector3D mRotation;
};

struct FrameDesc {
    uint32_t mIndex = 0;
    std::vector<float> mValues;
};

struct CameraAnimFrameDesc {
    vxVector3D mPosition;
    vxVector3D mRotation;
    /** Horizontal field of view in degrees. */
    float mFov = 0.f;
};

/** Tokenizer. Writes into the buffer, which must end in NUL and outlive the sections. */
class MD5Parser {
public:
    MD5Parser(char* buffer, unsigned int size);

    [[noreturn]] static void ReportError(const char* text, unsigned int line);
    static void ReportWarning(const char* text, unsigned int line);

    /** A file without the version tag is taken only when its interpreter found
     *  what such a file holds; otherwise this fails as a missing tag. */
    void RequireContentWithoutVersion(bool found) const;

    std::vector<Section> mSections;

private:
    void ParseHeader();
    /** False once the end of the text has been reached. */
    bool ParseSection(Section& out);

    /** Passes blanks and line ends, counting each run of line-end characters. */
    void SkipSpacesAndLineEnds();
    void SkipSpaces();

    char* mCursor;
    [[maybe_unused]] unsigned int mBufferSize;
    unsigned int mLine;
    bool mHasVersion = true;
};

class MD5MeshParser {
public:
    explicit MD5MeshParser(std::vector<Section>& sections);

    std::vector<MeshDesc> mMeshes;
    std::vector<BoneDesc> mJoints;
};

class MD5AnimParser {
public:
    explicit MD5AnimParser(std::vector<Section>& sections);

    float mFrameRate = 24.f;
    std::vector<AnimBoneDesc> mAnimatedBones;
    std::vector<BaseFrameDesc> mBaseFrames;
    std::vector<FrameDesc> mFrames;
    /** Only presizes the frames' value lists; all bits set while unknown. */
    uint32_t mNumAnimatedComponents = 0xffffffffu;
};

class MD5CameraParser {
public:
    explicit MD5CameraParser(std::vector<Section>& sections);

    float mFrameRate = 24.f;
    /** Each cut as written plus one. */
    std::vector<uint32_t> mCuts;
    std::vector<CameraAnimFrameDesc> mFrames;
};

} // namespace MD5
} // namespace Vorlix
