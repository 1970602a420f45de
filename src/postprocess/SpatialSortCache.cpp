/*
 * Serves each mesh's position sort, built on first use, and picks the stored epsilon or a freshly
 * computed one.
 */
#include "postprocess/SpatialSortCache.h"

#include "common/ProcessHelper.h"
#include "common/SharedPostProcessInfo.h"

namespace Vorlix {

const SpatialSort& CachedSpatialSort::Sort() const {
    // The positions are read here, not at construction, so the array must still be alive at the
    // first call.
    if (!mSorted) {
        mSort.Fill(mPositions, mCount, sizeof(vxVector3D), true);
        mSorted = true;
    }
    return mSort;
}

const std::pair<CachedSpatialSort, float>* FindCachedSpatialSort(const SharedPostProcessInfo* store,
                                                                 unsigned int meshIndex) {
    SpatialSortCache* cache = nullptr;
    if (!store || !store->GetProperty(kSpatialSortCacheKey, cache)) return nullptr;
    if (meshIndex >= cache->size()) return nullptr;
    // Points into the cache vector, so it is valid only while that vector is neither resized nor
    // destroyed.
    return &(*cache)[meshIndex];
}

float PositionEpsilonFor(const SharedPostProcessInfo* store, const vxMesh* mesh, unsigned int meshIndex) {
    // A pair made for other positions says nothing of these.
    const std::pair<CachedSpatialSort, float>* cached = FindCachedSpatialSort(store, meshIndex);
    return cached && cached->first.IsFor(mesh) ? cached->second : ComputePositionEpsilon(mesh);
}

} // namespace Vorlix
