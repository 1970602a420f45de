// Finds meshes whose normals point into the object and turns them around.
#pragma once

#include <vorlix/BaseProcess.h>

namespace Vorlix {

/** Compares the bounding box of a mesh's positions with that of the
 *  positions moved along their normals; when the latter shrinks, the normals
 *  point inwards: every normal is negated and every face's winding reversed.
 *  Flat meshes are left alone. */
class FixInfacingNormalsProcess : public BaseProcess {
public:
    FixInfacingNormalsProcess();
    ~FixInfacingNormalsProcess() override;

    /** True when vxProcess_FixInfacingNormals is set. */
    bool IsActive(unsigned int flags) const override;
    void Execute(vxScene* scene) override;

    /** Tests one mesh and flips it if needed; true when it was flipped. The
     *  index is used only in the log message. */
    bool ProcessMesh(vxMesh* mesh, unsigned int meshIndex);
};

} // namespace Vorlix
