#include "postprocess/SpatialSortCache.h"

#include "common/SharedPostProcessInfo.h"

namespace Vorlix {

const std::pair<SpatialSort, float>* FindCachedSpatialSort(const SharedPostProcessInfo* store,
                                                           unsigned int meshIndex) {
    SpatialSortCache* cache = nullptr;
    if (!store || !store->GetProperty(kSpatialSortCacheKey, cache)) return nullptr;
    if (meshIndex >= cache->size()) return nullptr;
    return &(*cache)[meshIndex];
}

} // namespace Vorlix
