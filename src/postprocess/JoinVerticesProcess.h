// Vertex joining: vertices at the same position whose other attributes all
// agree become one vertex that every face using them shares.
#pragma once

#include "common/InputLimits.h"

#include <vorlix/BaseProcess.h>
#include <vorlix/mesh.h>

namespace Vorlix {

class JoinVerticesProcess : public BaseProcess {
public:
    JoinVerticesProcess() = default;
    ~JoinVerticesProcess() override = default;

    /** Active for vxProcess_JoinVertices. */
    bool IsActive(unsigned int flags) const override;
    /** Joins the vertices of every mesh and marks the scene as non-verbose. */
    void Execute(vxScene* scene) override;

    /** Joins the vertices of one mesh; returns its new vertex count, or 0 for
     *  a mesh it leaves alone (no positions or faces, or a face index out of
     *  range). The index selects the mesh's entry in the spatial-sort cache. */
    unsigned int ProcessMesh(vxMesh* mesh, unsigned int meshIndex);

    /** Most already unique vertices at one position that a vertex is compared
     *  with when it is not an exact copy of one of them. Bounds the work for
     *  many differing vertices at one point. */
    static constexpr unsigned int kMaxCandidates = Limits::kMaxJoinCandidates;
};

} // namespace Vorlix
