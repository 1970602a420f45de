#include "postprocess/ComputeSpatialSortProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/scene.h>

#include "common/ProcessHelper.h"
#include "common/SharedPostProcessInfo.h"
#include "postprocess/SpatialSortCache.h"

#include <memory>

namespace Vorlix {

bool ComputeSpatialSortProcess::IsActive(unsigned int flags) const {
    return mSharedData != nullptr && (flags & kSpatialSortCacheUsers) != 0;
}

void ComputeSpatialSortProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("Generate spatially-sorted vertex cache");
    if (!mSharedData || !scene) return;

    const unsigned int numMeshes = scene->mMeshes ? scene->mNumMeshes : 0;
    // The sorts are made when a step first asks for one.
    auto cache = std::make_unique<SpatialSortCache>(numMeshes, std::make_pair(CachedSpatialSort(), 0.f));
    for (unsigned int i = 0; i < numMeshes; ++i) {
        const vxMesh* mesh = scene->mMeshes[i];
        if (!mesh) continue;
        std::pair<CachedSpatialSort, float>& entry = (*cache)[i];
        entry.first = CachedSpatialSort(mesh->mVertices, mesh->mNumVertices);
        entry.second = ComputePositionEpsilon(mesh);
    }

    // The store owns the cache from the call on: it frees it when it cannot keep it.
    mSharedData->AddProperty(kSpatialSortCacheKey, cache.release());
}

} // namespace Vorlix
