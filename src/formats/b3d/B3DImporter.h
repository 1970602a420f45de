// Reader of BlitzBasic B3D files: little-endian binary files of nested tagged chunks.
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/anim.h>
#include <vorlix/material.h>
#include <vorlix/matrix4x4.h>
#include <vorlix/mesh.h>
#include <vorlix/quaternion.h>
#include <vorlix/scene.h>
#include <vorlix/vector2.h>
#include <vorlix/vector3.h>

#include "common/InputLimits.h"
#include "common/BonesFromWeights.h"
#include "common/LogAux.h"
#include "common/SkinBudget.h"
#include "common/StreamReader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vorlix {

class B3DImporter : public BaseImporter, public LogFunctions<B3DImporter> {
public:
    B3DImporter();
    ~B3DImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    const vxImporterDesc* GetInfo() const override;

    /** One vertex of a VRTS chunk with up to four (node id, weight) pairs from BONE chunks. */
    struct Vertex {
        vxVector3D vertex;
        vxVector3D normal;
        vxVector3D texcoords;
        uint32_t bones[4] = {0, 0, 0, 0};
        float weights[4] = {0.f, 0.f, 0.f, 0.f};
    };

    // Deepest nesting of NODE chunks accepted.
    static constexpr unsigned int kMaxNodeDepth = Limits::kMaxNodeDepth;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    // A node as read: the node itself (its children and mesh arrays are
    // filled by the assembly), its parent's id and its key channel.
    struct NodeEntry {
        std::unique_ptr<vxNode> node;
        int parent = -1;
        int channel = -1;
        std::vector<unsigned int> children;
        std::vector<unsigned int> meshes;
    };

    [[noreturn]] void Fail(const std::string& reason) const;

    // Primitive values (B3DParser.cpp), bounded by the innermost chunk.
    void Need(size_t bytes);
    int ReadByte();
    int ReadInt();
    float ReadFloat();
    vxVector2D ReadVec2();
    vxVector3D ReadVec3();
    vxQuaternion ReadQuat();
    std::string ReadString();

    std::string ReadChunk();
    int ChunkSize() const;
    void ExitChunk();

    void ReadTEXS();
    void ReadBRUS();
    void ReadVRTS();
    void ReadTRIS(int vertexOffset, unsigned int nodeId);
    void ReadMESH(unsigned int nodeId);
    void ReadBONE(unsigned int nodeId);
    void ReadKEYS(unsigned int nodeId);
    void ReadANIM();
    unsigned int ReadNODE(int parent, unsigned int depth);
    void ReadBB3D(vxScene* scene);

    // Scene building (B3DSceneBuilder.cpp).
    static vxMaterial* MakeMaterial(const std::string& name, const vxVector3D& color, float alpha, float shininess,
                                    int effects, const std::string* texture);
    static vxMatrix4x4 NodeTransformation(const vxVector3D& position, const vxVector3D& scale,
                                          const vxQuaternion& rotation);
    void StoreKeys(unsigned int nodeId, int flags, std::vector<vxVectorKey>& positions,
                   std::vector<vxVectorKey>& scalings, std::vector<vxQuatKey>& rotations);
    /** A bone made, by its mesh and the node it is named after. */
    struct BoneOfNode {
        size_t mesh;
        vxBone* bone;
        uint32_t node;
    };
    void BuildMeshVertices(size_t meshIndex, const std::vector<vxMatrix4x4>& globals,
                           std::vector<VertexBoneWeight>& weights, SkinBudget& skins,
                           std::vector<BoneOfNode>& bones);
    void NumberSharedBoneNames(const std::vector<BoneOfNode>& bones);
    void Assemble(vxScene* scene);
    void Clear();

    std::unique_ptr<LittleEndianStreamReader> mStream;
    uint64_t mFileSize = 0;
    std::vector<unsigned int> mChunkEnds;

    std::vector<std::string> mTextureNames;
    std::vector<std::unique_ptr<vxMaterial>> mMaterials;
    // The header of the last VRTS chunk of the MESH chunk being read.
    int mVertexFlags = 0;
    int mTexCoordSets = 0;
    int mTexCoordSize = 0;
    std::vector<Vertex> mVertices;
    std::vector<NodeEntry> mNodes;
    std::vector<std::unique_ptr<vxMesh>> mMeshes;
    /** Per mesh: the vertex flags and texture coordinate sets its MESH chunk's vertices have. */
    struct VertexFormat {
        int flags;
        int texCoordSets;
    };
    std::vector<VertexFormat> mMeshFormats;
    std::vector<std::unique_ptr<vxNodeAnim>> mNodeAnims;
    std::vector<std::unique_ptr<vxAnimation>> mAnimations;
};

template <> const std::string LogFunctions<B3DImporter>::log_prefix;

} // namespace Vorlix
