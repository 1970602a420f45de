// Drops the spatial-sort cache once its readers have run.
#pragma once

#include <vorlix/BaseProcess.h>

namespace Vorlix {

class DestroySpatialSortProcess : public BaseProcess {
public:
    DestroySpatialSortProcess() = default;
    ~DestroySpatialSortProcess() override = default;

    /** Same answer as ComputeSpatialSortProcess, so the two always run together. */
    bool IsActive(unsigned int flags) const override;
    void Execute(vxScene* scene) override;
};

} // namespace Vorlix
