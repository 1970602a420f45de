/*
 * Carries out shared chores of the post-processing steps: memory booking, logging, scene checks,
 * grouping meshes by material, removing meshes and computing polygon normals. DropMeshes records
 * where each mesh moved and passes that table to RemapNodeMeshes, so array and node graph change
 * together. MeshesByMaterial stores mesh indices, not pointers, so one built before DropMeshes no
 * longer matches the scene afterwards.
 */
#include "postprocess/StepHelpers.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>

#include "common/MemoryAccount.h"
#include "common/NoIndex.h"
#include "common/StringFormatter.h"

namespace Vorlix {

void BookStepGrowth(uint64_t bytes, const char* what, const char* prefix) {
    if (MemoryAccount* account = MemoryAccount::Current()) account->Take(bytes, what, prefix);
}

void ReturnStepBytes(uint64_t bytes) noexcept {
    if (MemoryAccount* account = MemoryAccount::Current()) account->Give(bytes);
}

void WarnSkippedFaces(const char* step, unsigned int count) {
    // Leaves early so that no message is formatted when nobody would receive it.
    if (DefaultLogger::isNullLogger()) return;
    DefaultLogger::get()->warn(
        (Formatter::format(step) << ": faces skipped for vertex indices out of range: " << count).str());
}

MeshesByMaterial::MeshesByMaterial(const vxScene* scene) {
    const unsigned int numMaterials = scene && scene->mMaterials ? scene->mNumMaterials : 0;
    const unsigned int numMeshes = scene && scene->mMeshes ? scene->mNumMeshes : 0;
    mStart.assign(size_t(numMaterials) + 1, 0);
    // Both passes below use this one rule, so the number of meshes counted equals the number
    // stored.
    auto materialOf = [&](unsigned int i) {
        const vxMesh* mesh = scene->mMeshes[i];
        return mesh && mesh->mMaterialIndex < numMaterials ? mesh->mMaterialIndex : kNoIndex;
    };
    for (unsigned int i = 0; i < numMeshes; ++i) {
        const unsigned int m = materialOf(i);
        // Meshes with materials 1, 0, 1 give mStart = 0, 1, 3 after the running sum and mMeshes =
        // 1, 0, 2. Material 1 then spans entries 1 to 2, meshes 0 and 2.
        if (m != kNoIndex) ++mStart[m + 1];
    }
    for (unsigned int m = 0; m < numMaterials; ++m) mStart[m + 1] += mStart[m];
    mMeshes.resize(mStart[numMaterials]);
    // Write cursors are a copy, because Of still reads the starts from mStart.
    std::vector<unsigned int> fill(mStart.begin(), mStart.end() - 1);
    for (unsigned int i = 0; i < numMeshes; ++i) {
        const unsigned int m = materialOf(i);
        if (m != kNoIndex) mMeshes[fill[m]++] = i;
    }
}

void LogStepResult(bool changed, const char* changedText, const char* unchangedText) {
    if (changed) {
        DefaultLogger::get()->info(changedText);
    } else {
        DefaultLogger::get()->debug(unchangedText);
    }
}

void RequireVerboseScene(const vxScene* scene) {
    if (scene && (scene->mFlags & VX_SCENE_FLAGS_NON_VERBOSE_FORMAT)) {
        throw DeadlyImportError(
            "Post-processing order mismatch: expecting pseudo-indexed (\"verbose\") vertices here");
    }
}

void RemapNodeMeshes(vxNode* root, const std::vector<unsigned int>& table) {
    RewriteNodeMeshes(root, [&](unsigned int old, std::vector<unsigned int>& out) {
        const unsigned int mapped = old < table.size() ? table[old] : kNoIndex;
        if (mapped != kNoIndex) out.push_back(mapped);
    });
}

void DropMeshes(vxScene* scene, const std::vector<unsigned char>& drop) {
    const unsigned int numMeshes = scene->mMeshes ? scene->mNumMeshes : 0;
    std::vector<unsigned int> table(numMeshes, kNoIndex);
    unsigned int kept = 0;
    for (unsigned int i = 0; i < numMeshes; ++i) {
        vxMesh* mesh = scene->mMeshes[i];
        // Emptying the slot first means a moved mesh is never held twice and slots past the kept
        // ones end up null. Dropping the middle of three meshes gives the table 0, kNoIndex, 1.
        scene->mMeshes[i] = nullptr;
        // Meshes beyond the end of drop are kept.
        if (i < drop.size() && drop[i]) {
            delete mesh;
            continue;
        }
        table[i] = kept;
        scene->mMeshes[kept++] = mesh;
    }
    RemapNodeMeshes(scene->mRootNode, table);
    scene->mNumMeshes = kept;
    if (!kept) {
        delete[] scene->mMeshes;
        scene->mMeshes = nullptr;
    }
}

void KeepSceneWithoutMeshes(vxScene* scene, const char* step, const char* error) {
    // Frees only the pointer array, so the meshes themselves must already be deleted or owned
    // elsewhere. This happens before the throw, which leaves the scene with no dangling array.
    delete[] scene->mMeshes;
    scene->mMeshes = nullptr;
    scene->mNumMeshes = 0;
    if (!scene->mRootNode) throw DeadlyImportError(error);
    scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
    DefaultLogger::get()->warn((Formatter::format(step) << ": no meshes remain, the scene is kept without them").str());
}

vxVector3D PolygonAreaNormal(const vxVector3D* positions, const unsigned int* indices, unsigned int n) {
    const vxVector3D& p0 = positions[indices[0]];
    if (n == 3) return (positions[indices[1]] - p0) ^ (positions[indices[2]] - p0);
    const vxVector3d origin(p0);
    vxVector3d sum, prev = vxVector3d(positions[indices[1]]) - origin;
    // Adds the cross product of each pair of neighbouring edges from corner 0. A unit square gives
    // 1 + 1 = 2, twice its area; in a concave polygon, triangles turning the other way subtract.
    for (unsigned int i = 2; i < n; ++i) {
        const vxVector3d next = vxVector3d(positions[indices[i]]) - origin;
        sum += prev ^ next;
        prev = next;
    }
    return vxVector3D(static_cast<float>(sum.x), static_cast<float>(sum.y), static_cast<float>(sum.z));
}

} // namespace Vorlix
