// Reorders the triangles of each mesh for a small first-in-first-out vertex
// cache and reports the average cache miss ratio (ACMR) before and after.
#pragma once

#include <vorlix/BaseProcess.h>
#include <vorlix/mesh.h>

namespace Vorlix {

/** Reorders the faces of every pure triangle mesh so that a FIFO vertex cache
 *  of mCacheDepth entries misses less often. Vertices stay where they are and
 *  every face keeps its corner order; only the order of the faces changes. */
class ImproveCacheLocalityProcess : public BaseProcess {
public:
    /** Default number of vertices the simulated cache holds. */
    static constexpr unsigned int kDefaultCacheDepth = 12;

    ImproveCacheLocalityProcess();
    ~ImproveCacheLocalityProcess() override;

    /** True when vxProcess_ImproveCacheLocality is set. */
    bool IsActive(unsigned int flags) const override;
    /** Reads VX_CONFIG_PP_ICL_PTCACHE_SIZE (taken as unsigned). */
    void SetupProperties(const Importer* importer) override;
    void Execute(vxScene* scene) override;

    /** Reorders one mesh. Returns the cache misses after reordering (face
     *  count times output ACMR), or 0 for a mesh left alone and whenever the
     *  null logger is installed. A mesh with no more vertices than the cache
     *  holds, with faces that are not all triangles of in-range indices, or
     *  (with a logger) without any vertex reuse is left unchanged. */
    float ProcessMesh(vxMesh* mesh, unsigned int meshIndex);

    /** Number of vertices the simulated cache holds. */
    unsigned int mCacheDepth;
};

} // namespace Vorlix
