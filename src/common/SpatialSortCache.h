// The per-run cache of spatially sorted mesh positions: one step builds it
// for the normal, tangent and vertex-joining steps, another one drops it.
#pragma once

#include <vorlix/BaseProcess.h>

#include "common/SpatialSort.h"

#include <utility>
#include <vector>

namespace Vorlix {

class SharedPostProcessInfo;

/** Key of the cache in the shared post-processing data. */
constexpr const char* kSpatialSortCacheKey = "$Spat";

/** One (sorted positions, position epsilon) pair per mesh, in mesh order. */
typedef std::vector<std::pair<SpatialSort, float>> SpatialSortCache;

/** The cached pair of mesh meshIndex, or null when store is null, holds no
 *  cache or the cache has no entry for that mesh. */
const std::pair<SpatialSort, float>* FindCachedSpatialSort(const SharedPostProcessInfo* store,
                                                           unsigned int meshIndex);

class ComputeSpatialSortProcess : public BaseProcess {
public:
    ComputeSpatialSortProcess() = default;
    ~ComputeSpatialSortProcess() override = default;

    /** Active with shared data and any of CalcTangents, JoinVertices, GenNormals. */
    bool IsActive(unsigned int flags) const override;
    void Execute(vxScene* scene) override;
};

class DestroySpatialSortProcess : public BaseProcess {
public:
    DestroySpatialSortProcess() = default;
    ~DestroySpatialSortProcess() override = default;

    /** Same answer as ComputeSpatialSortProcess, so the two always run together. */
    bool IsActive(unsigned int flags) const override;
    void Execute(vxScene* scene) override;
};

} // namespace Vorlix
