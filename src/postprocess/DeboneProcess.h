// Removes bones that move their vertices rigidly: their faces become meshes
// of their own, in bone space, attached to the node named after the bone.
#pragma once

#include <vorlix/BaseProcess.h>
#include <vorlix/matrix4x4.h>
#include <vorlix/mesh.h>

#include <utility>
#include <vector>

namespace Vorlix {

/** A bone is removable when every non-zero weight of it is at least the
 *  threshold and no face mixes its vertices with others. Its faces are moved
 *  into a mesh without bones, transformed by the bone's offset matrix and
 *  attached to the node of the bone's name; the rest stays skinned. */
class DeboneProcess : public BaseProcess {
public:
    /** Default weight from which a bone owns a vertex. */
    static constexpr float kDefaultThreshold = 1.0f;

    DeboneProcess();
    ~DeboneProcess() override;

    /** True when vxProcess_Debone is set. */
    bool IsActive(unsigned int flags) const override;
    /** Reads VX_CONFIG_PP_DB_THRESHOLD and VX_CONFIG_PP_DB_ALL_OR_NONE. */
    void SetupProperties(const Importer* importer) override;
    void Execute(vxScene* scene) override;

    /** Whether the mesh has a removable bone; adds its bones to mTotalBones
     *  and the removable ones to mRemovableBones. A mesh whose faces or bones
     *  are broken (null arrays, indices out of range) gives false, and its
     *  bones count as not removable. */
    bool ConsiderMesh(const vxMesh* mesh);

    /** Appends the sub-meshes of the mesh: first the one of all faces not
     *  owned by a removable bone (keeping its bones), then one per removable
     *  bone that owns faces (no bones, in bone space). The caller owns them.
     *  Appends nothing for a mesh ConsiderMesh would refuse. */
    void SplitMesh(const vxMesh* mesh, std::vector<std::pair<vxMesh*, const vxBone*>>& newMeshes) const;

    /** Transforms positions, and normals, tangents and bitangents by the
     *  inverse transpose, unless the matrix is the identity within 0.01.
     *  Direction vectors stay as they are for a matrix without inverse. */
    static void ApplyTransform(vxMesh* mesh, const vxMatrix4x4& matrix);

    /** Rewrites the mesh lists of the node and its subtree from mMeshPlacement. */
    void UpdateNode(vxNode* node) const;

    /** Bones examined in the current scene. */
    unsigned int mTotalBones;
    /** Bones found removable in the current scene. */
    unsigned int mRemovableBones;
    /** Weight from which a bone owns a vertex. */
    float mWeightThreshold;
    /** Remove bones only when every bone of the scene is removable. */
    bool mOnlyIfAll;
    /** Per mesh of the scene before the step: (new mesh index, node that is
     *  to hold it or null for the nodes of the original mesh). */
    std::vector<std::vector<std::pair<unsigned int, vxNode*>>> mMeshPlacement;

private:
    /** Per-vertex bone owners and per-bone needed flags of one mesh. */
    void AnalyseMesh(const vxMesh* mesh, bool warn, std::vector<unsigned int>& owners,
                     std::vector<char>& needed) const;
};

} // namespace Vorlix
