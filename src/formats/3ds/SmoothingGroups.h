// Vertex normals from smoothing groups: coincident vertices share one normal
// when their faces have a smoothing group in common.
#pragma once

#include "common/SpatialSort.h"

#include <vorlix/vector3.h>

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

    SGSpatialSort sort;
    sort.Reserve(mesh.mFaces.size() * 3);
    for (const Face& face : mesh.mFaces) {
        for (unsigned int c = 0; c < 3; ++c) {
            sort.Add(positions[face.mIndices[c]], face.mIndices[c], face.mSmoothGroups);
        }
    }
    sort.Prepare();
    // Each query starts its scan at an entry of the vertex itself.
    std::vector<size_t> slots;
    sort.SlotsByIndex(slots, positions.size());

    std::vector<vxVector3D> result(mesh.mNormals.size(), vxVector3D());
    std::vector<bool> done(positions.size(), false);
    std::vector<unsigned int> found;
    for (const Face& face : mesh.mFaces) {
        for (unsigned int c = 0; c < 3; ++c) {
            const uint32_t v = face.mIndices[c];
            if (done[v]) continue;
            sort.FindPositionsAt(slots[v], face.mSmoothGroups, radius, found, false);

            vxVector3D sum;
            for (unsigned int r : found) sum += mesh.mNormals[r];
            sum /= sum.Length();
            for (unsigned int r : found) {
                result[r] = sum;
                done[r] = true;
            }
        }
    }
    mesh.mNormals.swap(result);
}

} // namespace Vorlix
