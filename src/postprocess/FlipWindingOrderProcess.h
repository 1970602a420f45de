// Reverses the winding order of faces (its own inverse).
#pragma once

#include <vorlix/BaseProcess.h>

namespace Vorlix {

/** Reverses the index order of every face. */
class FlipWindingOrderProcess : public BaseProcess {
public:
    FlipWindingOrderProcess();
    ~FlipWindingOrderProcess() override;

    bool IsActive(unsigned int flags) const override;
    void Execute(vxScene* scene) override;

    void ProcessMesh(vxMesh* mesh);
};

} // namespace Vorlix
