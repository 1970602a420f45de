// Undoes vertex sharing: every face corner gets a vertex of its own.
#pragma once

#include <vorlix/BaseProcess.h>
#include <vorlix/mesh.h>

namespace Vorlix {

/** Not part of the step list (answers no flag); the exporter runs it
 *  directly on scene copies whose vertices are shared. */
class MakeVerboseFormatProcess : public BaseProcess {
public:
    MakeVerboseFormatProcess() = default;
    ~MakeVerboseFormatProcess() override = default;

    /** Always false. */
    bool IsActive(unsigned int flags) const override;
    /** Rebuilds every mesh and clears VX_SCENE_FLAGS_NON_VERBOSE_FORMAT. */
    void Execute(vxScene* scene) override;

    /** Rebuilds one mesh in face order, one vertex per face corner, bone
     *  weights following their vertices; true when the vertex count changed.
     *  A corner whose index addresses no vertex gets a zeroed vertex. */
    bool MakeVerboseFormat(vxMesh* mesh);
};

} // namespace Vorlix
