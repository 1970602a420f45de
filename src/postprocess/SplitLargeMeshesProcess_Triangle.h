// Splitting of meshes above a face count, and the scene-wide frame both
// mesh-splitting-by-size steps run in.
#pragma once

#include <vorlix/BaseProcess.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include "common/ProcessHelper.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vorlix {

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

typedef std::unique_ptr<VertexWeightTable[]> WeightTablePtr;

// Moves the sub-meshes into the list; room is made first so that no pointer
// is released before it has its place.
inline void AppendAll(std::vector<std::unique_ptr<vxMesh>>& made, unsigned int index,
               SplitLargeMeshesProcess_Triangle::MeshList& out) {
    const size_t need = out.size() + made.size();
    if (out.capacity() < need) out.reserve(std::max(need, 2 * out.capacity()));
    for (auto& sub : made) out.emplace_back(sub.release(), index);
}

// Runs split over every mesh and installs the result. On an exception the
// sub-meshes made so far are freed and the slots of the meshes they replaced
// (already destroyed) are nulled, so the scene stays safe to delete.
template <typename Split>
void SplitAllMeshes(vxScene* scene, const char* name, Split split) {
    DefaultLogger::get()->debug(std::string(name) + " begin");
    if (!scene || !scene->mMeshes || scene->mNumMeshes == 0) {
        DefaultLogger::get()->debug(std::string(name) + " finished. There was nothing to do");
        return;
    }

    SplitLargeMeshesProcess_Triangle::MeshList list;
    list.reserve(scene->mNumMeshes);
    bool changed = false;
    std::unique_ptr<vxMesh*[]> meshes;
    try {
        for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
            vxMesh* mesh = scene->mMeshes[i];
            const size_t before = list.size();
            split(i, mesh, list);
            if (list.size() != before + 1 || list.back().first != mesh) {
                scene->mMeshes[i] = nullptr;
                changed = true;
            }
        }
        if (changed) meshes.reset(new vxMesh*[list.size()]);
    } catch (...) {
        for (auto& entry : list) {
            if (!scene->mMeshes[entry.second]) delete entry.first;
        }
        throw;
    }

    if (!changed) {
        DefaultLogger::get()->debug(std::string(name) + " finished. There was nothing to do");
        return;
    }

    for (size_t i = 0; i < list.size(); ++i) meshes[i] = list[i].first;
    delete[] scene->mMeshes;
    scene->mMeshes = meshes.release();
    scene->mNumMeshes = static_cast<unsigned int>(list.size());
    SplitLargeMeshesProcess_Triangle::UpdateNode(scene->mRootNode, list);
    DefaultLogger::get()->info(std::string(name) + " finished. Meshes have been split");
}

} // namespace Vorlix
