/*
 * Cuts meshes with too many faces into runs of consecutive faces, giving each corner its own
 * vertex. Execute hands SplitMesh to SplitAllMeshes, which calls it once per scene mesh and
 * gathers the resulting (mesh, source index) pairs in one list. SplitMesh describes each run in a
 * SubMeshLayout, and BuildSubMesh turns that into a mesh. When something was split, UpdateNode
 * uses the same list to point the nodes at the new positions.
 */
#include "postprocess/SplitLargeMeshesProcess_Triangle.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include "common/StringFormatter.h"
#include "postprocess/SubMeshLayout.h"

namespace Vorlix {

SplitLargeMeshesProcess_Triangle::SplitLargeMeshesProcess_Triangle() : mLimit(kDefaultLimit) {}

SplitLargeMeshesProcess_Triangle::~SplitLargeMeshesProcess_Triangle() = default;

bool SplitLargeMeshesProcess_Triangle::IsActive(unsigned int flags) const {
    return (flags & vxProcess_SplitLargeMeshes) != 0;
}

void SplitLargeMeshesProcess_Triangle::SetupProperties(const Importer* importer) {
    if (!importer) return;
    // The cast turns a property of -1 into 0xffffffff, which equals kDisabled, so -1 switches the
    // step off.
    mLimit = static_cast<unsigned int>(
        importer->GetPropertyInteger(VX_CONFIG_PP_SLM_TRIANGLE_LIMIT, static_cast<int>(kDefaultLimit)));
}

void SplitLargeMeshesProcess_Triangle::Execute(vxScene* scene) {
    if (mLimit == kDisabled) return;
    SplitAllMeshes(scene, "SplitLargeMeshesProcess_Triangle",
                   [this](unsigned int i, vxMesh* mesh, MeshList& out) { SplitMesh(i, mesh, out); });
}

void SplitLargeMeshesProcess_Triangle::SplitMesh(unsigned int index, vxMesh* mesh, MeshList& out) const {
    const unsigned int limit = std::max(mLimit, 1u);
    // A null mesh is listed too: each input needs an entry, or the positions of later meshes would
    // no longer match their sources.
    if (!mesh || mesh->mNumFaces <= limit) {
        out.emplace_back(mesh, index);
        return;
    }
    if (!IsMeshDataConsistent(mesh)) {
        DefaultLogger::get()->warn(Formatter::format("SplitLargeMeshesProcess_Triangle: mesh ")
                                   << index << " has inconsistent data and is not split");
        out.emplace_back(mesh, index);
        return;
    }
    DefaultLogger::get()->info("Mesh exceeds the triangle limit. It will be split ...");

    // n sub-meshes of d or d + 1 faces, the larger ones last. Since n > F / L
    // no sub-mesh exceeds the limit, and n <= F keeps every one non-empty.
    const unsigned int numFaces = mesh->mNumFaces;
    // With 10 faces and a limit of 4, count is 3, perMesh 3 and larger 1, giving runs of 3, 3 and
    // 4 faces. With a limit of 1, the min lowers 11 to 10, one face each.
    const unsigned int count = std::min(numFaces / limit + 1, numFaces);
    const unsigned int perMesh = numFaces / count;
    const unsigned int larger = numFaces - perMesh * count;

    const WeightTablePtr table(ComputeVertexBoneWeightTable(mesh));
    std::vector<std::unique_ptr<vxMesh>> made;
    made.reserve(count);
    SubMeshLayout layout;
    unsigned int face = 0;
    for (unsigned int s = 0; s < count; ++s) {
        const unsigned int end = face + perMesh + (s >= count - larger ? 1u : 0u);
        // Corners are summed before anything is built because each becomes a vertex. On the early
        // return below, made frees the sub-meshes already built and the source mesh stays whole.
        size_t corners = 0;
        for (unsigned int f = face; f < end; ++f) corners += mesh->mFaces[f].mNumIndices;
        if (corners > VX_MAX_VERTICES) {
            DefaultLogger::get()->warn(Formatter::format("SplitLargeMeshesProcess_Triangle: mesh ")
                                       << index << " has too many face corners and is not split");
            out.emplace_back(mesh, index);
            return;
        }
        layout.clear();
        layout.sourceVertex.reserve(corners);
        layout.indices.reserve(corners);
        layout.faceSizes.reserve(end - face);
        // Leaves face at end, which is where the next run starts.
        for (; face < end; ++face) {
            const vxFace& src = mesh->mFaces[face];
            layout.faceSizes.push_back(src.mNumIndices);
            for (unsigned int k = 0; k < src.mNumIndices; ++k) {
                layout.indices.push_back(static_cast<unsigned int>(layout.sourceVertex.size()));
                layout.sourceVertex.push_back(src.mIndices[k]);
            }
        }
        made.emplace_back(BuildSubMesh(*mesh, table.get(), layout, true));
    }

    // The source is deleted only after its replacements are in the list. If making room throws,
    // the scene slot still holds a live mesh.
    AppendAll(made, index, out);
    delete mesh;
}

void SplitLargeMeshesProcess_Triangle::UpdateNode(vxNode* node, const MeshList& list) {
    if (!node) return;

    // The list positions of each source index, in list order.
    // Every input mesh has at least one entry, so a source index not below
    // the list size cannot be real; such entries are ignored.
    size_t numSources = 0;
    for (const auto& entry : list) {
        if (entry.second < list.size()) numSources = std::max(numSources, size_t(entry.second) + 1);
    }
    // Counts are stored one slot up, so the running sum turns them into start offsets. List
    // sources 0, 0, 1 give first = 0, 2, 3: source 0 owns positions 0 and 1, source 1 owns
    // position 2.
    std::vector<size_t> first(numSources + 1, 0);
    for (const auto& entry : list) {
        if (entry.second < numSources) ++first[entry.second + 1];
    }
    for (size_t i = 0; i < numSources; ++i) first[i + 1] += first[i];
    std::vector<unsigned int> positions(first[numSources]);
    {
        // A separate copy of the offsets advances while filling, since first is still needed for
        // the lookups below.
        std::vector<size_t> fill(first.begin(), first.end() - 1);
        for (size_t p = 0; p < list.size(); ++p) {
            if (list[p].second < numSources) positions[fill[list[p].second]++] = static_cast<unsigned int>(p);
        }
    }

    RewriteNodeMeshes(node, [&](unsigned int old, std::vector<unsigned int>& out) {
        if (old >= numSources) return;
        out.insert(out.end(), positions.begin() + first[old], positions.begin() + first[old + 1]);
    });
}

} // namespace Vorlix
