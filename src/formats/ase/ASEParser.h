// Document model of ASE/ASK files (ASCII scene exports) and the one-pass
// parser that fills it. Materials and textures are the 3D Studio types; faces
// and meshes have the shape the smoothing-group normal generator needs.
#pragma once

#include "common/D3DSMaterial.h"
#include "common/InputLimits.h"
#include "common/ObjectBudget.h"
#include "common/ParsingUtils.h"
#include "common/SmoothingGroups.h"

#include <vorlix/anim.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Vorlix {
namespace ASE {

/** A triangle with its per-channel texture-coordinate and colour indices. */
struct Face : public SmoothingGroupFace {
    Face() : mTexCoordIndices(), mColorIndices{0, 0, 0}, mMaterial(0xffffffffu), mFaceIndex(0) {}

    /** Per channel, the corners' indices into that channel's list. */
    uint32_t mTexCoordIndices[VX_MAX_NUMBER_OF_TEXTURECOORDS][3];
    uint32_t mColorIndices[3];
    /** Sub-material index from MESH_MTLID; 0xffffffff when none was given. */
    uint32_t mMaterial;
    /** The slot of the face list this face fills. */
    uint32_t mFaceIndex;
};

/** The key tracks of one node. */
struct Animation {
    enum KeyType { KeyType_Track = 0, KeyType_Bezier = 1, KeyType_TCB = 2 };

    Animation() : mRotationType(KeyType_Track), mScalingType(KeyType_Track), mPositionType(KeyType_Track) {}

    /** Kind of the last key read into each track. */
    KeyType mRotationType;
    KeyType mScalingType;
    KeyType mPositionType;

    std::vector<vxQuatKey> mRotationKeys;
    std::vector<vxVectorKey> mPositionKeys;
    std::vector<vxVectorKey> mScalingKeys;
};

/** What every object of the file has. */
struct BaseNode {
    enum Type { Type_Light = 0, Type_Camera = 1, Type_Mesh = 2, Type_Dummy = 3 };

    explicit BaseNode(Type type);

    Type mType;
    /** The parser names an object without NODE_NAME "UNNAMED_%i". */
    std::string mName;
    /** Name of the parent node; empty at the top level. */
    std::string mParent;
    /** World transformation. While parsing, TM_ROW3 holds the translation in
     *  row 3; node building transposes the matrix. */
    vxMatrix4x4 mTransform;
    /** Target of a target camera or light; a NaN x means none. */
    vxVector3D mTargetPosition;
    bool mInheritPosition[3];
    bool mInheritRotation[3];
    bool mInheritScaling[3];
    Animation mAnim;
    /** Only position keys are ever filled. */
    Animation mTargetAnim;
    bool mProcessed;
};

struct Light : public BaseNode {
    enum LightType { LightType_Omni = 0, LightType_Target = 1, LightType_Free = 2, LightType_Directional = 3 };

    Light()
        : BaseNode(Type_Light), mLightType(LightType_Omni), mColor(1.f, 1.f, 1.f), mIntensity(1.f), mHotspot(45.f),
          mFalloff(0.f) {}

    LightType mLightType;
    vxColor3D mColor;
    float mIntensity;
    /** Degrees. */
    float mHotspot;
    /** Degrees. */
    float mFalloff;
};

struct Camera : public BaseNode {
    enum CameraType { CameraType_Free = 0, CameraType_Target = 1 };

    Camera() : BaseNode(Type_Camera), mFOV(0.75f), mNear(0.1f), mFar(1000.f), mCameraType(CameraType_Free) {}

    /** Radians. */
    float mFOV;
    float mNear;
    float mFar;
    CameraType mCameraType;
};

/** A helper object. */
struct Dummy : public BaseNode {
    Dummy() : BaseNode(Type_Dummy) {}
};

struct Bone {
    Bone() = default;
    explicit Bone(const std::string& name) : mName(name) {}

    std::string mName;
};

/** The weights of one vertex: (index into the mesh's bones, weight). */
struct BoneVertex {
    std::vector<std::pair<int32_t, float>> mBoneWeights;
};

struct Mesh : public MeshWithSmoothingGroups<Face>, public BaseNode {
    Mesh() : BaseNode(Type_Mesh), mMaterialIndex(0xffffffffu) {
        for (uint32_t& n : mNumUVComponents) n = 2;
    }

    /** Channel 0 from the mesh block, channels 1 to 7 from mapping channels 2 to 8. */
    std::vector<vxVector3D> mTexCoords[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    std::vector<vxColor4D> mVertexColors;
    std::vector<BoneVertex> mBoneVertices;
    std::vector<Bone> mBones;
    /** Index into the top-level materials; 0xffffffff when none was given. */
    uint32_t mMaterialIndex;
    /** 3 for a channel with a non-zero third component. */
    uint32_t mNumUVComponents[VX_MAX_NUMBER_OF_TEXTURECOORDS];
};

struct Material : public D3DS::Material {
    Material() : mInstance(nullptr), mNeeded(false) {}

    std::vector<Material> mSubMaterials;
    /** The converted material; owned by the scene once stored there. */
    vxMaterial* mInstance;
    /** Some output mesh uses this material. */
    bool mNeeded;
};

/** Reads the whole NUL-terminated text in one pass into the document fields. */
class Parser {
public:
    /** The text must stay alive and unchanged while the parser lives. */
    Parser(const char* text, uint32_t defaultFileFormat);
    ~Parser();

    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    /** Reads the text from the current position to its end. */
    void Parse();

    // Scanning operations shared by the block readers.

    /** Moves to the next '*', '{' or '}'; false at the end of the text. */
    bool SkipToNextToken();
    /** Skips the block in front of the position up to its closing brace. */
    bool SkipSection();
    /** A double-quoted string; on failure a warning and `out` unchanged. */
    bool ParseString(std::string& out, const char* name);
    void ParseLV4MeshLong(uint32_t& out);
    void ParseLV4MeshLongTriple(uint32_t out[3]);
    void ParseLV4MeshLongTriple(uint32_t out[3], uint32_t& index);
    void ParseLV4MeshFloat(float& out);
    /** A float as strtod reads it, also "5." and "5.e3"; returns the position after it. */
    static const char* ReadFloat(const char* text, float& out);
    void ParseLV4MeshFloatTriple(float out[3]);
    void ParseLV4MeshFloatTriple(float out[3], uint32_t& index);

    /** "Line %i: text" through the global logger. */
    void LogWarning(const char* text);
    void LogWarning(const std::string& text) { LogWarning(text.c_str()); }
    void LogInfo(const char* text);
    /** Throws DeadlyImportError with "Line %i: text". */
    [[noreturn]] void LogError(const char* text);
    [[noreturn]] void LogError(const std::string& text) { LogError(text.c_str()); }

    // The document.
    const char* mFilePtr;
    /** Red NaN when not given. */
    vxColor3D mBackgroundColor;
    /** Red NaN when not given. */
    vxColor3D mAmbientColor;
    std::vector<Material> mMaterials;
    std::vector<Mesh> mMeshes;
    std::vector<Dummy> mDummies;
    std::vector<Light> mLights;
    std::vector<Camera> mCameras;
    uint32_t mLineNumber;
    uint32_t mFirstFrame;
    uint32_t mLastFrame;
    /** Frames per second. */
    uint32_t mFrameSpeed;
    uint32_t mTicksPerFrame;
    bool mLastWasEndLine;
    uint32_t mFileFormat;
    /** Pays for the scene objects of the import, from the objects read here to the meshes and
     *  materials the importer makes. */
    ObjectBudget mObjects;
    /** Whether a scene without meshes gets a skeleton stand-in, whose bones objects book. */
    bool mStandInBones = true;

private:
    /** One block: keywords through `handler` (called after a '*', true when
     *  it matched one), brace counting and the end-of-text rule of `level`. */
    template <typename Handler>
    void ScanBlock(unsigned int level, const char* chunk, Handler&& handler);
    /** Line counting for one examined character. */
    void CountLine(char c) {
        if (c == '\r' || c == '\n') {
            if (!mLastWasEndLine) ++mLineNumber;
            mLastWasEndLine = !mLastWasEndLine;
        } else {
            mLastWasEndLine = false;
        }
    }
    /** A keyword name at the position, with its separator. */
    bool Keyword(const char* name, unsigned int len) { return TokenMatch(mFilePtr, name, len); }
    /** Lists are pre-sized from their counts. Fails when `count` entries of
     *  at least `minEntryBytes` of text each, together with every list sized
     *  before, cannot fit in the text. */
    void CheckCount(uint32_t count, size_t minEntryBytes, const char* what);
    /** As CheckCount, but false instead of failing. */
    bool ClaimCount(uint32_t count, size_t minEntryBytes);
    /** "UNNAMED_%i" from one of the per-import counters below. */
    static std::string NextUnnamed(uint32_t& counter);
    /** A new object of the list, with its default name. */
    template <typename T>
    T& NewObject(std::vector<T>& list) {
        list.emplace_back();
        list.back().mName = NextUnnamed(mNodeCounter);
        return list.back();
    }
    /** Reads an object block into a new object of the list, which stays there if the object
     *  budget pays for what it makes; past the budget the block is read and dropped. */
    template <typename T>
    void ReadObject(std::vector<T>& list) {
        if (mObjects.Exhausted()) {
            T dropped;
            ParseObject(dropped);
            return;
        }
        ParseObject(NewObject(list));
        if (!TakeObject(list.back())) list.pop_back();
    }
    /** Books the nodes, the light, camera or mesh, the animation channels and the bones of a
     *  skeleton stand-in that an object may make; warns at the first refusal. */
    bool TakeObject(const BaseNode& node);
    /** A default material, with its default name. */
    Material NewMaterial() {
        Material material;
        material.mName = NextUnnamed(mMaterialCounter);
        return material;
    }
    [[noreturn]] void UnexpectedEnd(const char* chunk, unsigned int level);

    // Scene and materials (ASEParser.cpp)
    void ParseSceneBlock();
    void ParseMaterialList();
    void ParseMaterial(Material& material, unsigned int depth);
    void ParseMap(D3DS::Texture& texture);

    // Objects (ASEParserObjects.cpp)
    void ParseObject(BaseNode& node);
    void ParseNodeTransform(BaseNode& node);
    void ParseAnimation(BaseNode& node);
    void ParsePositionTrack(Animation& anim);
    void ParseScalingTrack(Animation& anim);
    void ParseRotationTrack(Animation& anim);
    void ParseLightSettings(Light& light);
    void ParseCameraSettings(Camera& camera);
    void ParseSoftSkin();

    // Meshes (ASEParserMesh.cpp)
    void ParseMesh(Mesh& mesh);
    void ParseVertexList(uint32_t count, Mesh& mesh);
    void ParseFaceList(uint32_t count, Mesh& mesh);
    void ParseFace(Face& face);
    void ParseTexVertexList(uint32_t count, Mesh& mesh, unsigned int channel);
    void ParseTexFaceList(uint32_t count, Mesh& mesh, unsigned int channel);
    void ParseMappingChannel(Mesh& mesh, unsigned int channel);
    void ParseColorList(uint32_t count, Mesh& mesh);
    void ParseColorFaceList(uint32_t count, Mesh& mesh);
    void ParseNormals(Mesh& mesh);
    void ParseWeights(Mesh& mesh);
    void ParseBoneList(uint32_t count, Mesh& mesh);
    void ParseBoneVertexList(uint32_t count, Mesh& mesh);

    const char* mText;
    /** The terminating NUL: the first NUL of the text. */
    const char* mEnd;
    /** Text bytes the pre-sized lists claim so far. */
    uint64_t mClaimed = 0;
    // Default-name counters of objects, bones and materials.
    uint32_t mNodeCounter = 0;
    uint32_t mBoneCounter = 0;
    uint32_t mMaterialCounter = 0;
};

template <typename Handler>
void Parser::ScanBlock(unsigned int level, const char* chunk, Handler&& handler) {
    int depth = 0;
    for (;;) {
        if (*mFilePtr == '*') {
            mLastWasEndLine = false;
            ++mFilePtr;
            if (handler()) continue;
            if (level == 1) {
                // Not one of the block's keywords: stepped over without the brace test.
                if (*mFilePtr == '\0') return;
                CountLine(*mFilePtr);
                ++mFilePtr;
                continue;
            }
        }
        const char c = *mFilePtr;
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (depth == 1) {
                ++mFilePtr;
                SkipToNextToken();
                return;
            }
            --depth;
        } else if (c == '\0') {
            if (level == 1) return;
            UnexpectedEnd(chunk, level);
        }
        CountLine(c);
        ++mFilePtr;
    }
}

} // namespace ASE
} // namespace Vorlix
