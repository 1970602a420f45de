// Smooth normals: each vertex gets the sum of the face normals at its
// position whose angle to its own face normal stays within a limit.
#pragma once

#include <vorlix/BaseProcess.h>
#include <vorlix/mesh.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vorlix {

class SharedPostProcessInfo;

/** Finds, for a vertex of one mesh, the vertices closer to it than the mesh's
 *  position epsilon: the same vertices as a radius query on the spatial sort
 *  of the positions, but through a grid of strips along x, each sorted by x,
 *  so that a query costs about the same in a mesh of any size. The epsilon is
 *  the one of the spatial-sort cache when the store holds an entry that fits
 *  the mesh, otherwise ComputePositionEpsilon(mesh). */
class MeshPositionSearch {
public:
    MeshPositionSearch(const SharedPostProcessInfo* store, const vxMesh* mesh, unsigned int meshIndex);
    MeshPositionSearch(const MeshPositionSearch&) = delete;
    MeshPositionSearch& operator=(const MeshPositionSearch&) = delete;

    /** The vertices whose squared distance to vertex i is below the epsilon
     *  squared, in a fixed order; never empty: a vertex the search cannot
     *  place (epsilon 0, a position that is not finite) finds only itself. */
    void Find(unsigned int i, std::vector<unsigned int>& found) const;

    float Epsilon() const { return mEpsilon; }

private:
    /** One vertex in its strip. */
    struct Member {
        vxVector3D position;
        uint32_t index;
    };

    /** The strip coordinate of v along axis a (1 = y, 2 = z), clamped. */
    uint32_t StripCoord(double v, unsigned int a) const;

    const vxVector3D* mPositions;
    unsigned int mNumVertices;
    float mEpsilon;
    float mSquaredEpsilon;
    bool mHasGrid;
    // strips cover [origin, origin + dims / inverse size) in y and z
    double mOrigin[3];
    double mInvStripSize;
    double mReach;
    uint32_t mDims[3];
    // members of strip (y, z): mMembers[mStripStart[s] .. mStripStart[s + 1])
    // with s = z * mDims[1] + y, sorted by x
    std::vector<uint32_t> mStripStart;
    std::vector<Member> mMembers;
};

class GenVertexNormalsProcess : public BaseProcess {
public:
    GenVertexNormalsProcess();
    ~GenVertexNormalsProcess() override = default;

    /** Active for vxProcess_GenSmoothNormals. */
    bool IsActive(unsigned int flags) const override;
    /** Reads the maximum smoothing angle (degrees, clamped to [0, 175]). */
    void SetupProperties(const Importer* importer) override;
    /** Throws DeadlyImportError on a scene whose vertices are shared. */
    void Execute(vxScene* scene) override;

    /** Gives a mesh without normals smooth ones; true when it did. The index
     *  selects the mesh's entry in the spatial-sort cache. */
    bool GenMeshVertexNormals(vxMesh* mesh, unsigned int meshIndex);

    /** The maximum smoothing angle in radians. */
    float GetMaxSmoothingAngle() const { return mConfigMaxAngle; }

private:
    float mConfigMaxAngle;
};

} // namespace Vorlix
