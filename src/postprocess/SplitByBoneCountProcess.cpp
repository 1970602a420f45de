/*
 * Cuts meshes with too many bones into runs of consecutive faces, closing a run when the next face
 * would bring in too many distinct bones. Execute first looks for a mesh over the limit, then lets
 * SplitMesh build the replacements, swaps the scene's mesh array and has UpdateNode rewrite the
 * node indices. The two share mNewMeshIndices, which must be complete before UpdateNode runs; a
 * run that finds nothing to split leaves the table as it was.
 */
#include "postprocess/SplitByBoneCountProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include "common/MemoryAccount.h"
#include "common/ProcessHelper.h"
#include "common/SceneBytes.h"
#include "common/StringFormatter.h"
#include "postprocess/SubMeshLayout.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>

namespace Vorlix {

SplitByBoneCountProcess::SplitByBoneCountProcess() : mBoneLimit(kDefaultBoneLimit) {}

SplitByBoneCountProcess::~SplitByBoneCountProcess() = default;

bool SplitByBoneCountProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_SplitByBoneCount) != 0;
}

void SplitByBoneCountProcess::SetupProperties(const Importer* importer) {
    if (!importer) return;
    const int limit = importer->GetPropertyInteger(VX_CONFIG_PP_SBBC_MAX_BONES, static_cast<int>(kDefaultBoneLimit));
    // Sign-extended: a negative setting is a limit no mesh exceeds.
    mBoneLimit = static_cast<size_t>(static_cast<std::ptrdiff_t>(limit));
}

void SplitByBoneCountProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("SplitByBoneCountProcess begin");

    bool any = false;
    if (scene && scene->mMeshes) {
        for (unsigned int i = 0; i < scene->mNumMeshes && !any; ++i) {
            any = scene->mMeshes[i] && scene->mMeshes[i]->mNumBones > mBoneLimit;
        }
    }
    // A null scene or mesh array ends here too, so the code below can use both unchecked.
    if (!any) {
        if (!DefaultLogger::isNullLogger()) {
            DefaultLogger::get()->debug(Formatter::format("SplitByBoneCountProcess early-out: no meshes with more than ")
                                        << mBoneLimit << " bones.");
        }
        return;
    }

    const unsigned int numMeshes = scene->mNumMeshes;
    // Entry j lists the new places of input mesh j: if mesh 0 stays whole and mesh 1 becomes three
    // sub-meshes, the table reads {0}, {1, 2, 3}.
    mNewMeshIndices.assign(numMeshes, std::vector<unsigned int>());
    std::vector<vxMesh*> meshes;
    meshes.reserve(numMeshes);
    std::vector<vxMesh*> subs;
    vxMesh** array = nullptr;
    AccountRef account = SceneAccount(scene);
    try {
        for (unsigned int j = 0; j < numMeshes; ++j) {
            vxMesh* mesh = scene->mMeshes[j];
            subs.clear();
            SplitMesh(mesh, subs, *account);
            // A mesh that was not split keeps its pointer and its slot; a null slot also takes
            // this path and stays a null entry.
            if (subs.empty()) {
                mNewMeshIndices[j].push_back(static_cast<unsigned int>(meshes.size()));
                meshes.push_back(mesh);
                continue;
            }
            for (vxMesh* sub : subs) {
                mNewMeshIndices[j].push_back(static_cast<unsigned int>(meshes.size()));
                meshes.push_back(sub);
            }
            // The sub-meshes now belong to meshes. Without this, a failing allocation of array
            // would make the handler free the last ones twice.
            subs.clear();
            // MeshBytes reads the mesh, so this has to come before the delete.
            account->Give(MeshBytes(mesh));
            delete mesh;
            scene->mMeshes[j] = nullptr;
        }
        // Allocated inside the try, so a failure still frees the sub-meshes; the old array is only
        // given up once the new one exists.
        array = new vxMesh*[meshes.size()];
    } catch (...) {
        // Free the sub-meshes made so far; the slots of the meshes they
        // replaced are null already, so the scene stays safe to delete.
        for (vxMesh* sub : subs) delete sub;
        for (unsigned int j = 0; j < numMeshes; ++j) {
            if (scene->mMeshes[j]) continue;
            for (unsigned int k : mNewMeshIndices[j]) delete meshes[k];
        }
        mNewMeshIndices.clear();
        throw;
    }

    std::copy(meshes.begin(), meshes.end(), array);
    delete[] scene->mMeshes;
    scene->mMeshes = array;
    scene->mNumMeshes = static_cast<unsigned int>(meshes.size());

    UpdateNode(scene->mRootNode);

    if (!DefaultLogger::isNullLogger()) {
        DefaultLogger::get()->debug(Formatter::format("SplitByBoneCountProcess end: split ")
                                    << numMeshes << " meshes into " << meshes.size() << " submeshes.");
    }
}

// Runs the accounted overload on an account of its own, made and settled from the source mesh's
// bytes, so no scene is needed.
void SplitByBoneCountProcess::SplitMesh(const vxMesh* mesh, std::vector<vxMesh*>& out) const {
    const std::uint64_t bytes = MeshBytes(mesh);
    AccountRef account(bytes);
    account->Settle(bytes);
    SplitMesh(mesh, out, *account);
}

void SplitByBoneCountProcess::SplitMesh(const vxMesh* mesh, std::vector<vxMesh*>& out, MemoryAccount& account) const {
    if (!mesh || mesh->mNumBones <= mBoneLimit) return;
    // Face indices are used below without range checks, so a mesh that fails this test stays
    // whole.
    if (!IsMeshDataConsistent(mesh)) {
        DefaultLogger::get()->warn("SplitByBoneCountProcess: a mesh with inconsistent data is not split");
        return;
    }

    const std::unique_ptr<VertexWeightTable[]> table(ComputeVertexBoneWeightTable(mesh));
    const unsigned int numBones = mesh->mNumBones;
    const unsigned int numFaces = mesh->mNumFaces;
    const std::uint64_t perVertex = BytesPerVertex(mesh);

    // Bones of the current sub-mesh and bones gathered for one face, as bit
    // sets with the lists of their set bits for cheap clearing.
    std::vector<bool> used(numBones, false);
    std::vector<bool> gathered(numBones, false);
    std::vector<unsigned int> usedList;
    std::vector<unsigned int> gatheredList;

    std::vector<std::unique_ptr<vxMesh>> made;
    SubMeshLayout layout;
    layout.faceSizes.reserve(numFaces);
    bool oversized = false;

    unsigned int f = 0;
    // Each pass fills one sub-mesh and leaves f at the first face that did not fit, where the next
    // pass starts.
    while (f < numFaces) {
        std::uint64_t weights = 0;
        layout.clear();
        for (unsigned int b : usedList) used[b] = false;
        usedList.clear();

        for (; f < numFaces; ++f) {
            const vxFace& face = mesh->mFaces[f];
            gatheredList.clear();
            if (table) {
                for (unsigned int k = 0; k < face.mNumIndices; ++k) {
                    for (const PerVertexWeight& w : table[face.mIndices[k]]) {
                        // Takes only bones new to both the sub-mesh and this face, so the two list
                        // sizes can be added without counting a bone twice.
                        if (used[w.first] || gathered[w.first]) continue;
                        gathered[w.first] = true;
                        gatheredList.push_back(w.first);
                    }
                }
                // Has to happen before the breaks below: a face that does not fit is gathered
                // again in the next pass, which would skip bones still marked here.
                for (unsigned int b : gatheredList) gathered[b] = false;
            }

            // An empty sub-mesh takes any face, even one above the limit, so
            // every pass places at least one face.
            if (!layout.faceSizes.empty()) {
                // With a limit of 60 and 58 bones in use, a face with 2 new bones fits, while one
                // with 3 makes 61 and opens the next sub-mesh.
                if (usedList.size() + gatheredList.size() > mBoneLimit) break;
                if (layout.sourceVertex.size() + face.mNumIndices > VX_MAX_VERTICES) break;
            } else if (gatheredList.size() > mBoneLimit) {
                oversized = true;
            }

            for (unsigned int b : gatheredList) {
                used[b] = true;
                usedList.push_back(b);
            }
            layout.faceSizes.push_back(face.mNumIndices);
            // Corners are numbered straight through: triangles 0 1 2 and 2 1 3 give the source
            // vertices 0 1 2 2 1 3 and the indices 0 to 5.
            for (unsigned int k = 0; k < face.mNumIndices; ++k) {
                layout.indices.push_back(static_cast<unsigned int>(layout.sourceVertex.size()));
                layout.sourceVertex.push_back(face.mIndices[k]);
                if (table) weights += table[face.mIndices[k]].size();
            }
        }

        // Each sub-mesh copies its bones, the weights of its corners and the vertices they use.
        const std::uint64_t bytes = usedList.size() * sizeof(vxBone) + weights * sizeof(vxVertexWeight) +
                                    layout.sourceVertex.size() * perVertex;
        // Booked before the sub-mesh is built. If this throws, made frees the earlier sub-meshes
        // and out is still unchanged.
        account.Take(bytes, "The sub-meshes of the meshes split by bone count", "SplitByBoneCountProcess: ");

        std::unique_ptr<vxMesh> sub(BuildSubMesh(*mesh, table.get(), layout, true));
        // Replaces the bits BuildSubMesh derived from the faces, so a sub-mesh of a mixed mesh may
        // list types it has no face of.
        sub->mPrimitiveTypes = mesh->mPrimitiveTypes;
        // Drops the name copied from the source. A mesh named arm yields arm_sub0, arm_sub1 and so
        // on; an unnamed mesh gives unnamed sub-meshes.
        sub->mName = vxString();
        if (mesh->mName.length > 0) {
            sub->mName.Set(std::string(mesh->mName.data, mesh->mName.length) + "_sub" + std::to_string(made.size()));
        }
        made.push_back(std::move(sub));
    }

    if (oversized) {
        DefaultLogger::get()->warn(Formatter::format("SplitByBoneCountProcess: faces whose vertices use more than ")
                                   << mBoneLimit << " bones are each kept in a sub-mesh of their own");
    }
    // With the room made first, push_back cannot throw and lose a pointer that was already
    // released.
    out.reserve(out.size() + made.size());
    for (auto& sub : made) out.push_back(sub.release());
}

void SplitByBoneCountProcess::UpdateNode(vxNode* node) const {
    RewriteNodeMeshes(node, [this](unsigned int old, std::vector<unsigned int>& out) {
        if (old >= mNewMeshIndices.size()) return;
        out.insert(out.end(), mNewMeshIndices[old].begin(), mNewMeshIndices[old].end());
    });
}

} // namespace Vorlix
