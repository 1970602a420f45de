// Reader of ASE and ASK files, the ASCII scene exports of 3D Studio: the text
// is parsed into an ASE::Parser document, then converted into meshes,
// materials, the node graph, lights, cameras and one animation.
#pragma once

#include "formats/ase/ASEParser.h"

#include "common/LogAux.h"
#include "common/SkinBudget.h"

#include <vorlix/BaseImporter.h>
#include <vorlix/config.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct vxMesh;
struct vxNode;
struct vxScene;

namespace Vorlix {

class ASEImporter : public BaseImporter, public LogFunctions<ASEImporter> {
public:
    ASEImporter();
    ~ASEImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    void SetupProperties(const Importer* importer) override;
    const vxImporterDesc* GetInfo() const override;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    // Meshes and materials (ASEConverter.cpp)
    void ConvertAllMeshes();
    void GenerateDefaultMaterial();
    void BuildUniqueRepresentation(ASE::Mesh& mesh, SkinBudget& skins);
    bool GenerateNormals(ASE::Mesh& mesh);
    /** An output mesh with the parsed mesh it came from and its top-level material. */
    struct OutputMesh {
        std::unique_ptr<vxMesh> mesh;
        ASE::Mesh* source;
        uint32_t topMaterial;
    };
    void ConvertMeshes(ASE::Mesh& mesh, std::vector<OutputMesh>& out, SkinBudget& skins);
    void ConvertMaterial(ASE::Material& material);
    void CopyASETexture(vxMaterial& material, D3DS::Texture& texture, unsigned int type);
    void BuildMaterialIndices();

    // Node graph, lights, cameras and animation (ASEImporter.cpp)
    void BuildNodes(std::vector<ASE::BaseNode*>& nodes);
    /** Places below `parent` every node whose parent name is `parentName`,
     *  and their descendants; `parentEntry` is the list entry of `parent`
     *  (or none). Iterative, and never descends into a node twice on one path. */
    void AddNodes(std::vector<ASE::BaseNode*>& nodes, vxNode* parent, const std::string& parentName,
                  const vxMatrix4x4& parentMatrix, uint32_t parentEntry);
    /** Meshes, or the target node, of a placed node whose children are set. */
    void FinishNode(ASE::BaseNode* node, vxNode* out, std::vector<vxNode*>& children);
    void AddMeshes(const ASE::BaseNode* node, vxNode* out);
    void BuildLights();
    void BuildCameras();
    void BuildAnimations(const std::vector<ASE::BaseNode*>& nodes);

    std::unique_ptr<ASE::Parser> mParser;
    std::vector<char> mBuffer;
    vxScene* mScene;
    bool mReconstructNormals;
    bool mNoSkeletonMeshes;

    // Per scene mesh until the node graph is built: the parsed mesh it came
    // from, the top-level material until its final index is set, and whether
    // its vertices are in local space already.
    std::vector<ASE::Mesh*> mMeshSource;
    std::vector<uint32_t> mMeshTopMaterial;
    std::vector<bool> mMeshMoved;
    // Per parsed mesh, the indices of its scene meshes.
    std::vector<std::vector<unsigned int>> mMeshesOfSource;
    // List entries by parent name, in list order.
    std::unordered_map<std::string, std::vector<uint32_t>> mChildrenByParent;
    // List entries on the path being built by AddNodes.
    std::vector<bool> mOnPath;
    // Graph nodes made so far and the most the graph may get.
    size_t mNodeCount;
    size_t mNodeBudget;
};

template <> const std::string LogFunctions<ASEImporter>::log_prefix;

} // namespace Vorlix
