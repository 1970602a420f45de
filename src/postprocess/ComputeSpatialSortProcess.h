// Builds the spatial-sort cache of the scene's meshes for the steps after it.
#pragma once

#include <vorlix/BaseProcess.h>

namespace Vorlix {

class ComputeSpatialSortProcess : public BaseProcess {
public:
    ComputeSpatialSortProcess() = default;
    ~ComputeSpatialSortProcess() override = default;

    /** Active with shared data and any of CalcTangents, JoinVertices, GenNormals. */
    bool IsActive(unsigned int flags) const override;
    void Execute(vxScene* scene) override;
};

} // namespace Vorlix
