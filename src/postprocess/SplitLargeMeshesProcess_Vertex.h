// Splitting of meshes above a vertex count.
#pragma once

#include "postprocess/SplitLargeMeshesProcess_Triangle.h"

namespace Vorlix {

/** Splits every mesh with more vertices than a limit into sub-meshes of at
 *  most that many vertices, keeping the vertices shared within a sub-mesh. */
class SplitLargeMeshesProcess_Vertex : public BaseProcess {
public:
    typedef SplitLargeMeshesProcess_Triangle::MeshList MeshList;

    static constexpr unsigned int kDefaultLimit = 1000000;
    static constexpr unsigned int kDisabled = 0xffffffffu;

    SplitLargeMeshesProcess_Vertex();
    ~SplitLargeMeshesProcess_Vertex() override;

    /** True when vxProcess_SplitLargeMeshes is set. */
    bool IsActive(unsigned int flags) const override;
    /** Reads VX_CONFIG_PP_SLM_VERTEX_LIMIT. */
    void SetupProperties(const Importer* importer) override;
    void Execute(vxScene* scene) override;

    /** Appends the mesh, or its sub-meshes (destroying the mesh), paired with
     *  index. A limit of 0 counts as 1; a face with more new corners than the
     *  limit gets a sub-mesh of its own. */
    void SplitMesh(unsigned int index, vxMesh* mesh, MeshList& out) const;

    /** Largest vertex count a mesh may keep. */
    unsigned int mLimit;
};

} // namespace Vorlix
