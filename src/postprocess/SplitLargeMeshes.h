// Splitting of meshes above a face count or a vertex count, and the pieces
// shared with the other mesh-splitting steps.
#pragma once

#include <vorlix/BaseProcess.h>
#include <vorlix/mesh.h>

#include "common/ProcessHelper.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Vorlix {

/** A sub-mesh being assembled: per new vertex the source vertex it copies,
 *  and the faces as index counts with their new indices one after another. */
struct SubMeshLayout {
    std::vector<unsigned int> sourceVertex;
    std::vector<unsigned int> faceSizes;
    std::vector<unsigned int> indices;

    void clear() {
        sourceVertex.clear();
        faceSizes.clear();
        indices.clear();
    }
};

/** Builds a mesh from a layout over src: src's name and material, every
 *  vertex stream src has (all eight set slots with allSets, else the sets up
 *  to the first missing one), the faces with their primitive types, and one
 *  bone per source bone that weighs a new vertex (name and offset matrix of
 *  the source bone, weights ascending by new vertex). table is src's
 *  per-vertex weight table, or null for a mesh without bones. */
vxMesh* BuildSubMesh(const vxMesh& src, const VertexWeightTable* table, const SubMeshLayout& layout, bool allSets);

/** Splits every mesh with more faces than a limit into sub-meshes of nearly
 *  equal face counts; each face corner gets its own vertex. */
class SplitLargeMeshesProcess_Triangle : public BaseProcess {
public:
    /** (mesh, index of the input mesh it came from), in new mesh order. */
    typedef std::vector<std::pair<vxMesh*, unsigned int>> MeshList;

    static constexpr unsigned int kDefaultLimit = 1000000;
    /** A limit that switches the step off. */
    static constexpr unsigned int kDisabled = 0xffffffffu;

    SplitLargeMeshesProcess_Triangle();
    ~SplitLargeMeshesProcess_Triangle() override;

    /** True when vxProcess_SplitLargeMeshes is set. */
    bool IsActive(unsigned int flags) const override;
    /** Reads VX_CONFIG_PP_SLM_TRIANGLE_LIMIT. */
    void SetupProperties(const Importer* importer) override;
    void Execute(vxScene* scene) override;

    /** Appends the mesh, or its sub-meshes (destroying the mesh), paired with
     *  index. A limit of 0 counts as 1. */
    void SplitMesh(unsigned int index, vxMesh* mesh, MeshList& out) const;

    /** Replaces every old mesh index of the node tree by the positions of the
     *  list entries that came from it; indices with no entry are dropped. */
    static void UpdateNode(vxNode* node, const MeshList& list);

    /** Largest face count a mesh may keep. */
    unsigned int mLimit;
};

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
