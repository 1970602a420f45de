// Splits meshes that use more bones than a limit.
#pragma once

#include <vorlix/BaseProcess.h>
#include <vorlix/mesh.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vorlix {

class MemoryAccount;

/** Splits every mesh with more bones than a limit into sub-meshes of
 *  consecutive faces that use at most that many bones each; every face corner
 *  of a split mesh gets its own vertex. */
class SplitByBoneCountProcess : public BaseProcess {
public:
    static constexpr size_t kDefaultBoneLimit = 60;

    SplitByBoneCountProcess();
    ~SplitByBoneCountProcess() override;

    /** True when vxProcess_SplitByBoneCount is set. */
    bool IsActive(unsigned int flags) const override;
    /** Reads VX_CONFIG_PP_SBBC_MAX_BONES; a negative value disables splitting. */
    void SetupProperties(const Importer* importer) override;
    void Execute(vxScene* scene) override;

    /** Appends the sub-meshes of a mesh with more than mBoneLimit bones, in
     *  order; leaves out empty for any other mesh. The source is unchanged.
     *  A face whose vertices need more bones than the limit gets a sub-mesh
     *  of its own. A mesh with inconsistent data is not split. */
    void SplitMesh(const vxMesh* mesh, std::vector<vxMesh*>& out) const;
    /** As above, the bytes of the sub-meshes booked in account; throws
     *  MemoryLimitError past its allowance. */
    void SplitMesh(const vxMesh* mesh, std::vector<vxMesh*>& out, MemoryAccount& account) const;

    /** Rewrites the mesh indices of the node tree through mNewMeshIndices;
     *  indices without an entry are dropped. */
    void UpdateNode(vxNode* node) const;

    /** Largest bone count a mesh may keep. */
    size_t mBoneLimit;
    /** Per input mesh of the last run that split: the indices of the meshes
     *  that replaced it. */
    std::vector<std::vector<unsigned int>> mNewMeshIndices;
};

} // namespace Vorlix
