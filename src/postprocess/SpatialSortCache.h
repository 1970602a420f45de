// The per-run cache of spatially sorted mesh positions: ComputeSpatialSortProcess
// makes it for the normal, tangent and vertex-joining steps,
// DestroySpatialSortProcess drops it.
#pragma once

#include <vorlix/mesh.h>
#include <vorlix/postprocess.h>

#include "common/SpatialSort.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace Vorlix {

class SharedPostProcessInfo;

/** Key of the cache in the shared post-processing data. */
constexpr const char* kSpatialSortCacheKey = "$Spat";

/** The steps that read the cache; the cache steps run when any of them does. */
constexpr unsigned int kSpatialSortCacheUsers =
    vxProcess_CalcTangents | vxProcess_JoinVertices | vxProcess_GenNormals;

/** The sort of one mesh's positions, filled and sorted on the first query:
 *  most runs only read the epsilon next to it, and the join only asks for
 *  the sort of a mesh its hashed search cannot decide. Keeps a pointer to
 *  the positions: a step that replaced them leaves a pair that is not for
 *  the mesh any more (IsFor), whose sort must not be made. */
class CachedSpatialSort {
public:
    CachedSpatialSort() = default;
    CachedSpatialSort(const vxVector3D* positions, unsigned int count)
        : mPositions(count ? positions : nullptr), mCount(positions ? count : 0) {}

    /** Number of positions; the sort is not made for it. */
    size_t Size() const { return mCount; }

    /** Whether this is the sort of the mesh's positions as they are: the same
     *  array and count. */
    bool IsFor(const vxMesh* mesh) const {
        return mesh->mVertices == mPositions && mesh->mNumVertices == mCount;
    }

    /** The sort of the positions, made on the first call. */
    const SpatialSort& Sort() const;

    void FindPositions(const vxVector3D& position, float radius, std::vector<unsigned int>& results) const {
        Sort().FindPositions(position, radius, results);
    }
    void FindIdenticalPositions(const vxVector3D& position, std::vector<unsigned int>& results) const {
        Sort().FindIdenticalPositions(position, results);
    }

private:
    const vxVector3D* mPositions = nullptr;
    unsigned int mCount = 0;
    mutable bool mSorted = false;
    mutable SpatialSort mSort;
};

/** One (sorted positions, position epsilon) pair per mesh, in mesh order. */
typedef std::vector<std::pair<CachedSpatialSort, float>> SpatialSortCache;

/** The cached pair of mesh meshIndex, or null when store is null, holds no
 *  cache or the cache has no entry for that mesh. */
const std::pair<CachedSpatialSort, float>* FindCachedSpatialSort(const SharedPostProcessInfo* store,
                                                                 unsigned int meshIndex);

/** The position epsilon of mesh meshIndex: the cached one when the cache
 *  holds a pair for the mesh's positions (IsFor), otherwise
 *  ComputePositionEpsilon(mesh). */
float PositionEpsilonFor(const SharedPostProcessInfo* store, const vxMesh* mesh, unsigned int meshIndex);

} // namespace Vorlix
