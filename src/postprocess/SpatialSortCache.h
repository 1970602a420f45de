// The per-run cache of spatially sorted mesh positions: ComputeSpatialSortProcess
// builds it for the normal, tangent and vertex-joining steps,
// DestroySpatialSortProcess drops it.
#pragma once

#include <vorlix/mesh.h>
#include <vorlix/postprocess.h>

#include "common/SpatialSort.h"

#include <utility>
#include <vector>

namespace Vorlix {

class SharedPostProcessInfo;

/** Key of the cache in the shared post-processing data. */
constexpr const char* kSpatialSortCacheKey = "$Spat";

/** The steps that read the cache; the cache steps run when any of them does. */
constexpr unsigned int kSpatialSortCacheUsers =
    vxProcess_CalcTangents | vxProcess_JoinVertices | vxProcess_GenNormals;

/** One (sorted positions, position epsilon) pair per mesh, in mesh order. */
typedef std::vector<std::pair<SpatialSort, float>> SpatialSortCache;

/** The cached pair of mesh meshIndex, or null when store is null, holds no
 *  cache or the cache has no entry for that mesh. */
const std::pair<SpatialSort, float>* FindCachedSpatialSort(const SharedPostProcessInfo* store,
                                                           unsigned int meshIndex);

/** The position epsilon of mesh meshIndex: the cached one when the cache
 *  holds a pair with as many positions as the mesh has vertices, otherwise
 *  ComputePositionEpsilon(mesh). */
float PositionEpsilonFor(const SharedPostProcessInfo* store, const vxMesh* mesh, unsigned int meshIndex);

} // namespace Vorlix
