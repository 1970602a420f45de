/*
 * Searches the faces of each mesh for corners whose positions compare equal and either cuts the
 * repeated corners out or, with the removal option, deletes the whole face. ExecuteOnMesh edits
 * one mesh in place, rebuilds its primitive-type mask and reports whether removal emptied it.
 * Execute gathers these reports and drops the emptied meshes in one go after the loop, so the
 * indices stay valid while it runs.
 */
#include "postprocess/FindDegeneratesProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include "common/StringFormatter.h"
#include "postprocess/StepHelpers.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Vorlix {

namespace {

inline bool FaceAddressesVertices(const vxFace& face, const vxVector3D* vertices, unsigned int numVertices) {
    return vertices && FaceIndicesInRange(face, numVertices);
}

} // namespace

bool FindDegeneratesProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_FindDegenerates) != 0;
}

void FindDegeneratesProcess::SetupProperties(const Importer* importer) {
    mRemoveDegenerates = importer->GetPropertyInteger(VX_CONFIG_PP_FD_REMOVE, 0) != 0;
}

void FindDegeneratesProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("FindDegeneratesProcess begin");
    // A mesh that removal leaves without faces is dropped, the rest stays.
    std::vector<unsigned char> empty;
    ForEveryMesh(scene, [&](vxMesh* mesh, unsigned int i) {
        if (!ExecuteOnMesh(mesh)) return;
        // Sized at the first emptied mesh, so an untouched vector tells that nothing has to be
        // dropped; later calls keep the flags already set.
        empty.resize(scene->mNumMeshes, 0);
        empty[i] = 1;
        DefaultLogger::get()->warn((Formatter::format("FindDegeneratesProcess: mesh ")
                                    << i << " is empty after removal of degenerated primitives and is dropped")
                                       .str());
    });
    if (!empty.empty()) {
        DropMeshes(scene, empty);
        if (!scene->mNumMeshes) {
            KeepSceneWithoutMeshes(scene, "FindDegeneratesProcess",
                                   "Mesh is empty after removal of degenerated primitives ... WTF!?");
        }
    }
    DefaultLogger::get()->debug("FindDegeneratesProcess finished");
}

bool FindDegeneratesProcess::ExecuteOnMesh(vxMesh* mesh) {
    mesh->mPrimitiveTypes = 0;
    const unsigned int numFaces = mesh->mFaces ? mesh->mNumFaces : 0;
    const vxVector3D* positions = mesh->mVertices;
    const unsigned int numVertices = mesh->mNumVertices;

    std::vector<unsigned char> remove;
    if (mRemoveDegenerates) remove.assign(numFaces, 0);
    unsigned int degenerate = 0, unchecked = 0;

    for (unsigned int f = 0; f < numFaces; ++f) {
        vxFace& face = mesh->mFaces[f];
        unsigned int n = face.mNumIndices;
        // A face without indices adds no bit to the mask but stays in the mesh and counts as a
        // face.
        if (!n) continue;
        if (!FaceAddressesVertices(face, positions, numVertices)) {
            ++unchecked;
            mesh->mPrimitiveTypes |= VX_PRIMITIVE_TYPE_FOR_N_INDICES(n);
            continue;
        }

        unsigned int* idx = face.mIndices;
        bool found = false, marked = false;
        for (unsigned int j = 0; j < n && !marked; ++j) {
            // Polygons of five or more corners compare neighbours only.
            unsigned int limit = n <= 4 ? n : std::min(j + 2, n);
            // t stays put after a cut because the next corner has moved into its place. A triangle
            // with positions A, A, B matches at j = 0, t = 1: one index moves down, n becomes 2
            // and the mask gets the bit for two indices.
            for (unsigned int t = j + 1; t < limit;) {
                if (!(positions[idx[j]] == positions[idx[t]])) {
                    ++t;
                    continue;
                }
                std::memmove(idx + t, idx + t + 1, (n - t - 1) * sizeof(unsigned int));
                --n;
                // The limit shrinks with n, or t would run past the shortened list.
                --limit;
                face.mNumIndices = n;
                if (!found) {
                    found = true;
                    ++degenerate;
                }
                // A face to be deleted needs no further reduction; marked ends both loops and
                // keeps its type out of the mask.
                if (mRemoveDegenerates) {
                    remove[f] = 1;
                    marked = true;
                    break;
                }
            }
        }
        if (!marked) mesh->mPrimitiveTypes |= VX_PRIMITIVE_TYPE_FOR_N_INDICES(n);
    }

    if (mRemoveDegenerates && degenerate) {
        unsigned int kept = 0;
        for (unsigned int f = 0; f < numFaces; ++f) {
            vxFace& face = mesh->mFaces[f];
            if (remove[f]) {
                delete[] face.mIndices;
                face.mIndices = nullptr;
                face.mNumIndices = 0;
                continue;
            }
            // The index array changes owner: clearing the old slot keeps two faces from holding
            // the same array. kept never exceeds f, so no unread face is overwritten.
            if (kept != f) {
                vxFace& to = mesh->mFaces[kept];
                to.mNumIndices = face.mNumIndices;
                to.mIndices = face.mIndices;
                face.mIndices = nullptr;
                face.mNumIndices = 0;
            }
            ++kept;
        }
        mesh->mNumFaces = kept;
    }

    if (!DefaultLogger::isNullLogger()) {
        if (degenerate) {
            DefaultLogger::get()->warn(
                (Formatter::format("Found ") << degenerate << " degenerated primitives").str());
        }
        if (unchecked) {
            DefaultLogger::get()->warn((Formatter::format("FindDegeneratesProcess: ")
                                        << unchecked << " faces with vertex indices out of range were not examined")
                                           .str());
        }
    }
    // Testing degenerate keeps a mesh that had no faces to begin with from being reported as
    // emptied.
    return mRemoveDegenerates && degenerate && !mesh->mNumFaces;
}

} // namespace Vorlix
