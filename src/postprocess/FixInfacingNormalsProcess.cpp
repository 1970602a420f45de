/*
 * Decides per mesh whether its normals point inwards by comparing two bounding boxes, one over the
 * positions and one over the positions shifted by their normals. Execute runs ProcessMesh on the
 * scene's meshes, and ProcessMesh returns false at the first test that leaves the case undecided.
 * Nothing in the mesh is written until all tests have passed; then normals and face windings are
 * turned together so that they stay consistent.
 */
#include "postprocess/FixInfacingNormalsProcess.h"

#include "postprocess/StepHelpers.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/postprocess.h>

#include "common/StringFormatter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Vorlix {

FixInfacingNormalsProcess::FixInfacingNormalsProcess() = default;

FixInfacingNormalsProcess::~FixInfacingNormalsProcess() = default;

bool FixInfacingNormalsProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_FixInfacingNormals) != 0;
}

void FixInfacingNormalsProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("FixInfacingNormalsProcess begin");
    const bool flipped = ForEveryMesh(scene, [this](vxMesh* mesh, unsigned int i) { return ProcessMesh(mesh, i); });
    if (flipped) {
        DefaultLogger::get()->debug("FixInfacingNormalsProcess finished. Found issues.");
    } else {
        DefaultLogger::get()->debug("FixInfacingNormalsProcess finished. No changes to the scene.");
    }
}

bool FixInfacingNormalsProcess::ProcessMesh(vxMesh* mesh, unsigned int meshIndex) {
    if (!mesh || !mesh->HasNormals() || !mesh->HasPositions()) return false;

    // Box 0 over the positions, box 1 over position + normal, in one pass.
    vxVector3D min0(1e10f, 1e10f, 1e10f), max0(-1e10f, -1e10f, -1e10f);
    vxVector3D min1 = min0, max1 = max0;
    for (unsigned int i = 0; i < mesh->mNumVertices; ++i) {
        const vxVector3D& p = mesh->mVertices[i];
        const vxVector3D q = p + mesh->mNormals[i];
        for (unsigned int c = 0; c < 3; ++c) {
            // The running bound must stay the first argument: std::min and std::max return it when
            // the comparison fails, so a NaN component is passed over instead of spreading into
            // the box.
            min0[c] = std::min(min0[c], p[c]);
            max0[c] = std::max(max0[c], p[c]);
            min1[c] = std::min(min1[c], q[c]);
            max1[c] = std::max(max1[c], q[c]);
        }
    }
    const vxVector3D d0 = max0 - min0;
    const vxVector3D d1 = max1 - min1;

    // Both boxes must have an extent on the same axes.
    if ((d1.x > 0) != (d0.x > 0) || (d1.y > 0) != (d0.y > 0) || (d1.z > 0) != (d0.z > 0)) return false;

    // A mesh thin in one direction compared with the other two is left alone.
    if (0.05f * std::sqrt(d0.y * d0.z) > d0.x || 0.05f * std::sqrt(d0.z * d0.x) > d0.y ||
        0.05f * std::sqrt(d0.x * d0.y) > d0.z) {
        // For extents 10, 10 and 0.4 the limit is 0.05 * sqrt(100) = 0.5, which exceeds 0.4, so
        // the mesh is skipped.
        return false;
    }

    // Moving along the normals must have made the mesh narrower in x.
    if (!(std::fabs(d0.x * d0.y * d0.z) > std::fabs(d1.x * d0.y * d0.z))) return false;

    // Both products share d0.y * d0.z, so the test above really compares the x widths. A sphere of
    // radius 2 with inward unit normals gives 4 * 4 * 4 = 64 against 2 * 4 * 4 = 32 and is
    // flipped.
    if (!DefaultLogger::isNullLogger()) {
        DefaultLogger::get()->info(Formatter::format("Mesh ")
                                   << meshIndex << ": Normals are facing inwards (or the mesh is planar)");
    }

    for (unsigned int i = 0; i < mesh->mNumVertices; ++i) {
        vxVector3D& n = mesh->mNormals[i];
        n.x = -n.x;
        n.y = -n.y;
        n.z = -n.z;
    }
    if (mesh->mFaces) {
        for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
            vxFace& face = mesh->mFaces[f];
            if (!face.mIndices || face.mNumIndices < 2) continue;
            // Swapping the ends up to the middle turns 0 1 2 3 into 3 2 1 0; with an odd count the
            // middle index stays put.
            for (unsigned int i = 0; i < face.mNumIndices / 2; ++i) {
                std::swap(face.mIndices[i], face.mIndices[face.mNumIndices - 1 - i]);
            }
        }
    }
    return true;
}

} // namespace Vorlix
