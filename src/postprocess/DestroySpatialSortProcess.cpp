/*
 * Removes the spatial-sort entry from the shared post-process data, when that data exists and one
 * of the kSpatialSortCacheUsers flags is set.
 */
#include "postprocess/DestroySpatialSortProcess.h"

#include "common/SharedPostProcessInfo.h"
#include "postprocess/SpatialSortCache.h"

namespace Vorlix {

bool DestroySpatialSortProcess::IsActive(unsigned int flags) const {
    return mSharedData != nullptr && (flags & kSpatialSortCacheUsers) != 0;
}

void DestroySpatialSortProcess::Execute(vxScene* /*scene*/) {
    if (mSharedData) mSharedData->RemoveProperty(kSpatialSortCacheKey);
}

} // namespace Vorlix
