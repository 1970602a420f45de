// In-memory model of an Ogre mesh and skeleton, filled by the binary and XML
// serializers and turned into a scene by ConvertToVorlixScene.
#pragma once

#include <vorlix/anim.h>
#include <vorlix/matrix4x4.h>
#include <vorlix/mesh.h>
#include <vorlix/quaternion.h>
#include <vorlix/scene.h>
#include <vorlix/vector3.h>

#include "common/SkinBudget.h"
#include "core/MemoryIOSystem.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vorlix {
namespace Ogre {

class Mesh;
class MeshXml;
class Skeleton;
class Bone;
class VertexData;

using MemoryStreamPtr = std::shared_ptr<MemoryIOStream>;

/** A stream that owns a copy of `size` bytes. */
MemoryStreamPtr MakeOwnedStream(std::unique_ptr<uint8_t[]> bytes, size_t size);

// ------------------------------------------------------------------ vertex data

class VertexElement {
public:
    // Fixed width: the files store any 16-bit code.
    enum Type : uint32_t {
        VET_FLOAT1 = 0,
        VET_FLOAT2 = 1,
        VET_FLOAT3 = 2,
        VET_FLOAT4 = 3,
        VET_COLOUR = 4,
        VET_SHORT1 = 5,
        VET_SHORT2 = 6,
        VET_SHORT3 = 7,
        VET_SHORT4 = 8,
        VET_UBYTE4 = 9,
        VET_COLOUR_ARGB = 10,
        VET_COLOUR_ABGR = 11,
        VET_DOUBLE1 = 12,
        VET_DOUBLE2 = 13,
        VET_DOUBLE3 = 14,
        VET_DOUBLE4 = 15,
        VET_USHORT1 = 16,
        VET_USHORT2 = 17,
        VET_USHORT3 = 18,
        VET_USHORT4 = 19,
        VET_INT1 = 20,
        VET_INT2 = 21,
        VET_INT3 = 22,
        VET_INT4 = 23,
        VET_UINT1 = 24,
        VET_UINT2 = 25,
        VET_UINT3 = 26,
        VET_UINT4 = 27
    };
    enum Semantic : uint32_t {
        VES_POSITION = 1,
        VES_BLEND_WEIGHTS = 2,
        VES_BLEND_INDICES = 3,
        VES_NORMAL = 4,
        VES_DIFFUSE = 5,
        VES_SPECULAR = 6,
        VES_TEXTURE_COORDINATES = 7,
        VES_BINORMAL = 8,
        VES_TANGENT = 9
    };

    static size_t TypeSize(Type type);
    static size_t ComponentCount(Type type);
    static std::string TypeToString(Type type);
    static std::string SemanticToString(Semantic semantic);

    size_t Size() const { return TypeSize(type); }
    size_t ComponentCount() const { return ComponentCount(type); }
    std::string TypeToString() const { return TypeToString(type); }
    std::string SemanticToString() const { return SemanticToString(semantic); }

    uint16_t index = 0;
    uint16_t source = 0;
    uint16_t offset = 0;
    Type type = VET_FLOAT1;
    Semantic semantic = VES_POSITION;
};

struct VertexBoneAssignment {
    uint32_t vertexIndex = 0;
    uint16_t boneIndex = 0;
    float weight = 0.f;
};
using VertexBoneAssignmentList = std::vector<VertexBoneAssignment>;
using VertexWeightsMap = std::map<uint16_t, std::vector<vxVertexWeight>>;

class IVertexData {
public:
    virtual ~IVertexData() = default;

    bool HasBoneAssignments() const { return !boneAssignments.empty(); }

    /** Appends copies of the assignments of currentIndex, renumbered to newIndex. */
    void BoneAssignmentsForVertex(uint32_t currentIndex, uint32_t newIndex, VertexBoneAssignmentList& dest) const;
    /** Output vertex newIndex was made from file vertex oldIndex. */
    void AddVertexMapping(uint32_t oldIndex, uint32_t newIndex);
    /** Forgets the mappings of an earlier conversion. */
    void ResetVertexMapping() { vertexMapping.clear(); }
    /** Weights per bone id over the output vertices 0 .. vertices - 1, in vertex order. */
    VertexWeightsMap VorlixBoneWeights(size_t vertices) const;
    /** Bone ids of every assignment, ascending. */
    const std::set<uint16_t>& ReferencedBonesByWeights() const;

    /** Rescales the weights of each vertex whose sum lies outside [0.95, 1.05], counting all
     *  its assignments. A zero sum leaves the weights as they are. Vertices without assignments
     *  since the last call are not looked at again: their sums are in range already. */
    void NormalizeBoneWeights();
    /** Removes the assignments of vertices at or past vertexCount; returns how many. */
    size_t DropAssignmentsBeyond(uint32_t vertexCount);
    /** Removes the assignments to bones the skeleton lacks; returns how many, and in `missing` the
     *  ids of those bones, ascending. */
    size_t DropAssignmentsToMissingBones(const Skeleton& skeleton, std::vector<uint16_t>& missing);
    /** The number of weights VorlixBoneWeights(vertices) gives. */
    uint64_t CountBoneWeights(size_t vertices) const;

    uint32_t count = 0;
    VertexBoneAssignmentList boneAssignments;

private:
    // Assignment positions ordered by vertex index, rebuilt when the list grew.
    void IndexAssignments() const;
    // Forgets what was derived from the assignments after some were removed.
    void AssignmentsRemoved();
    mutable std::vector<uint32_t> byVertex;
    // Assignment positions of each vertex, and how many assignments were normalised.
    std::unordered_map<uint32_t, std::vector<uint32_t>> normalizeGroups;
    size_t normalizedCount = 0;
    mutable std::set<uint16_t> referencedBones;
    mutable size_t referencedCount = 0;
    // Vertex count the assignments were last checked against.
    uint32_t checkedVertexCount = 0;
    size_t checkedSize = 0;
    // Assignment count and skeleton the bones were last checked against.
    size_t bonesCheckedSize = 0;
    const Skeleton* bonesCheckedSkeleton = nullptr;
    // File vertex of each output vertex (kNoIndex for none).
    std::vector<uint32_t> vertexMapping;
};

class VertexData : public IVertexData {
public:
    void Reset();
    /** Bytes of one vertex of the buffer bound to source. */
    uint32_t VertexSize(uint16_t source) const;
    /** The first element of that semantic and index, or null. */
    VertexElement* GetVertexElement(VertexElement::Semantic semantic, uint16_t index = 0);
    /** The buffer bound to source, or null. */
    MemoryIOStream* VertexBuffer(uint16_t source);

    std::vector<VertexElement> vertexElements;
    std::map<uint16_t, MemoryStreamPtr> vertexBindings;

private:
    // Vertex sizes and first elements, brought up to date with the elements added since.
    void UpdateLookup() const;
    mutable size_t lookupCount = 0;
    mutable std::unordered_map<uint16_t, uint32_t> sizeBySource;
    mutable std::unordered_map<uint64_t, size_t> firstElement;
};

class VertexDataXml : public IVertexData {
public:
    bool HasPositions() const { return !positions.empty(); }
    bool HasNormals() const { return !normals.empty(); }
    bool HasTangents() const { return !tangents.empty(); }
    bool HasUvs() const { return !uvs.empty(); }
    size_t NumUvs() const { return uvs.size(); }

    std::vector<vxVector3D> positions;
    std::vector<vxVector3D> normals;
    std::vector<vxVector3D> tangents;
    std::vector<std::vector<vxVector3D>> uvs;
};

class IndexData {
public:
    size_t IndexSize() const { return is32bit ? 4 : 2; }
    size_t FaceSize() const { return IndexSize() * 3; }
    void Reset() { buffer.reset(); }

    uint32_t count = 0;
    uint32_t faceCount = 0;
    bool is32bit = false;
    MemoryStreamPtr buffer;
};

class IndexDataXml {
public:
    uint32_t faceCount = 0;
    std::vector<std::array<uint32_t, 3>> faces;
};

// ------------------------------------------------------------- skeleton, animation

struct TransformKeyFrame {
    vxMatrix4x4 Transform() const;

    float timePos = 0.f;
    vxQuaternion rotation;
    vxVector3D position;
    vxVector3D scale = vxVector3D(1.f, 1.f, 1.f);
};

struct MorphKeyFrame {
    float timePos = 0.f;
    MemoryStreamPtr buffer;
};

struct PoseRef {
    uint16_t index = 0;
    float influence = 0.f;
};

struct PoseKeyFrame {
    float timePos = 0.f;
    std::vector<PoseRef> references;
};

class VertexAnimationTrack {
public:
    enum Type { VAT_NONE = 0, VAT_MORPH = 1, VAT_POSE = 2, VAT_TRANSFORM = 3 };

    /** The channel of a bone track, of its keys up to `length` (0: all); none when no key is left.
     *  Throws for a track without bone or of another type. */
    vxNodeAnim* ConvertToVorlixAnimationNode(const Skeleton* skeleton, float length = 0.f) const;

    uint32_t type = 0;
    uint16_t target = 0;
    std::string boneName;
    std::vector<PoseKeyFrame> poseKeyFrames;
    std::vector<MorphKeyFrame> morphKeyFrames;
    std::vector<TransformKeyFrame> transformKeyFrames;
};

class Animation {
public:
    explicit Animation(Skeleton* parent) : parentSkeleton(parent) {}
    explicit Animation(Mesh* parent) : parentMesh(parent) {}

    /** Vertex data a mesh track animates; null for skeletal animations and missing targets. */
    VertexData* AssociatedVertexData(const VertexAnimationTrack* track) const;
    vxAnimation* ConvertToVorlixAnimation() const;

    Mesh* parentMesh = nullptr;
    Skeleton* parentSkeleton = nullptr;
    std::string name;
    std::string baseName;
    float length = 0.f;
    float baseTime = -1.f;
    std::vector<VertexAnimationTrack> tracks;
};

class Bone {
public:
    bool IsParented() const { return parentId != -1 && parent != nullptr; }
    int32_t ParentId() const { return parentId; }

    /** Throws for a child that already has a parent. */
    void AddChild(Bone* child);
    /** World and bind matrices of this bone and its descendants. */
    void CalculateWorldMatrixAndDefaultPose(const Skeleton* skeleton, unsigned int depth = 0);
    vxNode* ConvertToVorlixNode(const Skeleton* skeleton, vxNode* parentNode, unsigned int depth = 0) const;
    vxBone* ConvertToVorlixBone(const Skeleton* skeleton, const std::vector<vxVertexWeight>& weights) const;

    uint16_t id = 0;
    std::string name;
    Bone* parent = nullptr;
    int32_t parentId = -1;
    std::vector<uint16_t> children;
    vxVector3D position;
    vxQuaternion rotation;
    vxVector3D scale = vxVector3D(1.f, 1.f, 1.f);
    vxMatrix4x4 worldMatrix;
    vxMatrix4x4 defaultPose;
};

/** Orders bones by ascending id. */
bool BoneCompare(const Bone* a, const Bone* b);

class Skeleton {
public:
    Skeleton() = default;
    ~Skeleton() { Reset(); }
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    void Reset();
    Bone* BoneByName(const std::string& name) const;
    Bone* BoneById(uint16_t id) const;
    std::vector<Bone*> RootBones() const;
    size_t NumRootBones() const { return RootBones().size(); }

    std::vector<Bone*> bones;
    std::vector<Animation*> animations;
    uint16_t blendMode = 0;

private:
    // First bone of each name, rebuilt when the bone list changed size.
    mutable std::unordered_map<std::string, Bone*> byName;
    mutable size_t byNameSize = 0;
    // First bone of each id, extended with the bones added since.
    mutable std::unordered_map<uint16_t, Bone*> byId;
    mutable size_t byIdSize = 0;
};

struct Pose {
    struct Vertex {
        uint32_t index = 0;
        vxVector3D offset;
        vxVector3D normal;
    };

    std::string name;
    uint16_t target = 0;
    bool hasNormals = false;
    std::map<uint32_t, Vertex> vertices;
};

// ------------------------------------------------------------------------- meshes

class ISubMesh {
public:
    enum OperationType {
        OT_POINT_LIST = 1,
        OT_LINE_LIST = 2,
        OT_LINE_STRIP = 3,
        OT_TRIANGLE_LIST = 4,
        OT_TRIANGLE_STRIP = 5,
        OT_TRIANGLE_FAN = 6
    };

    virtual ~ISubMesh() = default;

    uint32_t index = 0;
    std::string name;
    std::string materialRef;
    std::string textureAliasName;
    std::string textureAliasRef;
    int32_t materialIndex = -1;
    bool usesSharedVertexData = false;
    uint32_t operationType = OT_POINT_LIST;
};

class SubMesh : public ISubMesh {
public:
    SubMesh() : indexData(new IndexData()) {}
    ~SubMesh() override { Reset(); }
    SubMesh(const SubMesh&) = delete;
    SubMesh& operator=(const SubMesh&) = delete;

    void Reset();
    vxMesh* ConvertToVorlixMesh(Mesh* parent, SkinBudget& skins);

    VertexData* vertexData = nullptr;
    IndexData* indexData;
};

class SubMeshXml : public ISubMesh {
public:
    SubMeshXml() : indexData(new IndexDataXml()) {}
    ~SubMeshXml() override { Reset(); }
    SubMeshXml(const SubMeshXml&) = delete;
    SubMeshXml& operator=(const SubMeshXml&) = delete;

    void Reset();
    vxMesh* ConvertToVorlixMesh(MeshXml* parent, SkinBudget& skins);

    IndexDataXml* indexData;
    VertexDataXml* vertexData = nullptr;
};

class Mesh {
public:
    Mesh() = default;
    ~Mesh() { Reset(); }
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    void Reset();
    size_t NumSubMeshes() const { return subMeshes.size(); }
    SubMesh* GetSubMesh(uint16_t index) const;
    void ConvertToVorlixScene(vxScene* dest);

    bool hasSkeletalAnimations = false;
    /** Bytes of the mesh file, which bound what its skins may take. */
    uint64_t fileSize = 0;
    std::string skeletonRef;
    Skeleton* skeleton = nullptr;
    VertexData* sharedVertexData = nullptr;
    std::vector<SubMesh*> subMeshes;
    std::vector<Animation*> animations;
    std::vector<Pose*> poses;
};

class MeshXml {
public:
    MeshXml() = default;
    ~MeshXml() { Reset(); }
    MeshXml(const MeshXml&) = delete;
    MeshXml& operator=(const MeshXml&) = delete;

    void Reset();
    size_t NumSubMeshes() const { return subMeshes.size(); }
    SubMeshXml* GetSubMesh(uint16_t index) const;
    void ConvertToVorlixScene(vxScene* dest);

    /** Bytes of the mesh file, which bound what its skins may take. */
    uint64_t fileSize = 0;
    std::string skeletonRef;
    Skeleton* skeleton = nullptr;
    VertexDataXml* sharedVertexData = nullptr;
    std::vector<SubMeshXml*> subMeshes;
};

} // namespace Ogre
} // namespace Vorlix
