/*
 * Cuts meshes with too many vertices by filling sub-meshes greedily in face order. SplitMesh adds
 * faces to one SubMeshLayout until the next would pass the limit, then has BuildSubMesh turn it
 * into a mesh and starts again. Faces in one sub-mesh go on sharing vertices, while a vertex used
 * in several sub-meshes is copied into each. Execute runs this through SplitAllMeshes, which also
 * updates the nodes.
 */
#include "postprocess/SplitLargeMeshesProcess_Vertex.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include "common/StringFormatter.h"
#include "postprocess/SubMeshLayout.h"

namespace Vorlix {

SplitLargeMeshesProcess_Vertex::SplitLargeMeshesProcess_Vertex() : mLimit(kDefaultLimit) {}

SplitLargeMeshesProcess_Vertex::~SplitLargeMeshesProcess_Vertex() = default;

bool SplitLargeMeshesProcess_Vertex::IsActive(unsigned int flags) const {
    return (flags & vxProcess_SplitLargeMeshes) != 0;
}

void SplitLargeMeshesProcess_Vertex::SetupProperties(const Importer* importer) {
    if (!importer) return;
    mLimit = static_cast<unsigned int>(
        importer->GetPropertyInteger(VX_CONFIG_PP_SLM_VERTEX_LIMIT, static_cast<int>(kDefaultLimit)));
}

void SplitLargeMeshesProcess_Vertex::Execute(vxScene* scene) {
    if (mLimit == kDisabled) return;
    SplitAllMeshes(scene, "SplitLargeMeshesProcess_Vertex",
                   [this](unsigned int i, vxMesh* mesh, MeshList& out) { SplitMesh(i, mesh, out); });
}

void SplitLargeMeshesProcess_Vertex::SplitMesh(unsigned int index, vxMesh* mesh, MeshList& out) const {
    const unsigned int limit = std::max(mLimit, 1u);
    // A mesh without faces would yield no sub-mesh at all and vanish, so it is passed through
    // whatever its vertex count.
    if (!mesh || mesh->mNumVertices <= limit || mesh->mNumFaces == 0) {
        out.emplace_back(mesh, index);
        return;
    }
    if (!IsMeshDataConsistent(mesh)) {
        DefaultLogger::get()->warn(Formatter::format("SplitLargeMeshesProcess_Vertex: mesh ")
                                   << index << " has inconsistent data and is not split");
        out.emplace_back(mesh, index);
        return;
    }

    const WeightTablePtr table(ComputeVertexBoneWeightTable(mesh));
    // Source vertex -> new vertex of the current sub-mesh, valid where the
    // stamp equals the sub-mesh's generation; a new generation unsets all.
    std::vector<unsigned int> stamp(mesh->mNumVertices, 0);
    std::vector<unsigned int> mapped(mesh->mNumVertices, 0);
    // Starts at 1 because the stamps start at 0, so no vertex counts as mapped at first.
    unsigned int generation = 1;

    std::vector<std::unique_ptr<vxMesh>> made;
    SubMeshLayout layout;
    layout.sourceVertex.reserve(limit);
    bool oversized = false;
    // Raising the generation must go with clearing the layout, otherwise mapped would still point
    // at vertices of the finished sub-mesh.
    auto finish = [&]() {
        made.emplace_back(BuildSubMesh(*mesh, table.get(), layout, false));
        layout.clear();
        ++generation;
    };

    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        // Counts corners without a mapping, so a new vertex used twice in one face counts twice.
        // This is an upper bound on the vertices the face adds.
        size_t fresh = 0;
        for (unsigned int k = 0; k < face.mNumIndices; ++k) {
            if (stamp[face.mIndices[k]] != generation) ++fresh;
        }
        // With a limit of 4 and vertices 0, 1, 2 present, face 2, 1, 3 has one fresh corner and
        // fits, since 3 + 1 is not above 4. A face with two fresh corners would close the sub-mesh
        // first.
        if (!layout.faceSizes.empty() && layout.sourceVertex.size() + fresh > limit) {
            finish();
            // In the new generation nothing is mapped, so every corner is fresh again.
            fresh = face.mNumIndices;
        }
        // An empty sub-mesh takes any face, even one larger than the limit.
        if (fresh > limit) oversized = true;

        layout.faceSizes.push_back(face.mNumIndices);
        for (unsigned int k = 0; k < face.mNumIndices; ++k) {
            const unsigned int v = face.mIndices[k];
            if (stamp[v] != generation) {
                stamp[v] = generation;
                mapped[v] = static_cast<unsigned int>(layout.sourceVertex.size());
                layout.sourceVertex.push_back(v);
            }
            layout.indices.push_back(mapped[v]);
        }
        if (layout.sourceVertex.size() >= limit) finish();
    }
    // Builds the last, partly filled sub-mesh; without this its faces would be lost when the
    // source is deleted.
    if (!layout.faceSizes.empty()) finish();

    if (oversized) {
        DefaultLogger::get()->warn(Formatter::format("SplitLargeMeshesProcess_Vertex: mesh ")
                                   << index << " has faces with more corners than the vertex limit; "
                                   << "each is kept in a sub-mesh of its own");
    }
    AppendAll(made, index, out);
    delete mesh;
}

} // namespace Vorlix
