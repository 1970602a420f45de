// Vertex normals from smoothing groups: coincident vertices share one normal
// when their faces have a smoothing group in common.
#pragma once

#include "common/MeshPositionSearch.h"

#include <vorlix/vector3.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Vorlix {

/** The members a face type needs for ComputeNormalsWithSmoothingsGroups. */
struct SmoothingGroupFace {
    SmoothingGroupFace() : mIndices{0, 0, 0}, mSmoothGroups(0) {}

    /** Vertex indices of the triangle into the owning mesh's positions. */
    uint32_t mIndices[3];
    /** Bit mask of the smoothing groups the face belongs to; 0 is none. */
    uint32_t mSmoothGroups;
};

/** Positions, triangles and one normal per position. */
template <class Face>
class MeshWithSmoothingGroups {
public:
    MeshWithSmoothingGroups() = default;

    std::vector<vxVector3D> mPositions;
    std::vector<Face> mFaces;
    std::vector<vxVector3D> mNormals;
};

/** Fills mNormals with one unit normal per position. Face indices must be
 *  valid positions. A vertex is resolved by the first face reaching it, with
 *  that face's mask; every vertex found by that query gets the same normal. */
template <class Face>
void ComputeNormalsWithSmoothingsGroups(MeshWithSmoothingGroups<Face>& mesh) {
    const std::vector<vxVector3D>& positions = mesh.mPositions;
    const unsigned int numPositions = static_cast<unsigned int>(positions.size());
    mesh.mNormals.resize(positions.size(), vxVector3D());

    // Unnormalised face normals, written to the corners of each face.
    for (const Face& face : mesh.mFaces) {
        const vxVector3D& p0 = positions[face.mIndices[0]];
        const vxVector3D& p1 = positions[face.mIndices[1]];
        const vxVector3D& p2 = positions[face.mIndices[2]];
        const vxVector3D n = (p1 - p0) ^ (p2 - p0);
        for (unsigned int c = 0; c < 3; ++c) mesh.mNormals[face.mIndices[c]] = n;
    }

    vxVector3D minVec(1e10f, 1e10f, 1e10f), maxVec(-1e10f, -1e10f, -1e10f);
    for (const vxVector3D& p : positions) {
        if (p.x < minVec.x) minVec.x = p.x;
        if (p.y < minVec.y) minVec.y = p.y;
        if (p.z < minVec.z) minVec.z = p.z;
        if (p.x > maxVec.x) maxVec.x = p.x;
        if (p.y > maxVec.y) maxVec.y = p.y;
        if (p.z > maxVec.z) maxVec.z = p.z;
    }
    const float radius = (maxVec - minVec).Length() * 1e-5f;

    // Positions closer than the radius, as sites of equal positions. An
    // infinite radius (infinite positions) takes every finite distance, as
    // the largest float does: its square is infinite too.
    const MeshPositionSearch search(positions.data(), numPositions, std::min(radius, FLT_MAX), false);
    const uint32_t numSites = search.NumSites();

    // The corners at each site, in face order, with their face's mask.
    struct Corner {
        uint32_t vertex;
        uint32_t groups;
    };
    std::vector<uint32_t> start(size_t(numSites) + 1, 0);
    for (const Face& face : mesh.mFaces) {
        for (unsigned int c = 0; c < 3; ++c) {
            const uint32_t site = search.SiteOf(face.mIndices[c]);
            if (site != MeshPositionSearch::kNoSite) ++start[site + 1];
        }
    }
    for (uint32_t s = 0; s < numSites; ++s) start[s + 1] += start[s];
    std::vector<Corner> corners(start[numSites]);
    {
        std::vector<uint32_t> cursor(start.begin(), start.end() - 1);
        for (const Face& face : mesh.mFaces) {
            for (unsigned int c = 0; c < 3; ++c) {
                const uint32_t site = search.SiteOf(face.mIndices[c]);
                if (site == MeshPositionSearch::kNoSite) continue;
                corners[cursor[site]++] = Corner{face.mIndices[c], face.mSmoothGroups};
            }
        }
    }

    // A corner takes part in a query of mask 0 always, else when its mask
    // is 0 or shares a bit with the query's.
    auto forEachFound = [&](const std::vector<uint32_t>& sites, uint32_t groups, auto visit) {
        for (const uint32_t s : sites) {
            for (uint32_t k = start[s]; k < start[s + 1]; ++k) {
                const Corner& corner = corners[k];
                if (groups == 0 || corner.groups == 0 || (corner.groups & groups) != 0) visit(corner.vertex);
            }
        }
    };

    std::vector<vxVector3D> result(mesh.mNormals.size(), vxVector3D());
    std::vector<bool> done(positions.size(), false);
    std::vector<uint32_t> sites;
    for (const Face& face : mesh.mFaces) {
        for (unsigned int c = 0; c < 3; ++c) {
            const uint32_t v = face.mIndices[c];
            if (done[v]) continue;
            // A position without a site (not finite, or a radius of 0) is near nothing.
            const uint32_t site = search.SiteOf(v);
            if (site == MeshPositionSearch::kNoSite) continue;
            search.FindSites(site, sites);

            vxVector3D sum;
            forEachFound(sites, face.mSmoothGroups, [&](uint32_t r) { sum += mesh.mNormals[r]; });
            sum /= sum.Length();
            forEachFound(sites, face.mSmoothGroups, [&](uint32_t r) {
                result[r] = sum;
                done[r] = true;
            });
        }
    }
    mesh.mNormals.swap(result);
}

/** Sets every normal with a component that is not finite to the zero
 *  vector: a face without area that nothing smooths with has no direction. */
inline void ZeroNonFiniteNormals(std::vector<vxVector3D>& normals) {
    for (vxVector3D& n : normals) {
        if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z)) n = vxVector3D();
    }
}

} // namespace Vorlix
