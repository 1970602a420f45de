// Flips texture coordinates upside down (its own inverse).
#pragma once

#include <vorlix/BaseProcess.h>

namespace Vorlix {

/** Replaces every texture coordinate v by 1 - v. */
class FlipUVsProcess : public BaseProcess {
public:
    FlipUVsProcess();
    ~FlipUVsProcess() override;

    bool IsActive(unsigned int flags) const override;
    void Execute(vxScene* scene) override;

    /** The contiguous texture-coordinate sets from set 0. */
    void ProcessMesh(vxMesh* mesh);
    /** The "$tex.uvtrafo" transforms. */
    void ProcessMaterial(vxMaterial* material);
};

} // namespace Vorlix
