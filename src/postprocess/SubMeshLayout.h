// Assembling a sub-mesh from chosen vertices and faces of a mesh, shared by
// the steps that split meshes.
#pragma once

#include <vorlix/mesh.h>

#include "common/ProcessHelper.h"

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

} // namespace Vorlix
