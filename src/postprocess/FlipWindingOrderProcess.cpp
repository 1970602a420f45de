/*
 * Hands the winding reversal to the LeftHanded helpers, for a whole scene in Execute and for a
 * single mesh in ProcessMesh. Execute does not go through ProcessMesh, so a change made only there
 * does not affect the scene step.
 */
#include "postprocess/FlipWindingOrderProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/LeftHanded.h"

namespace Vorlix {

FlipWindingOrderProcess::FlipWindingOrderProcess() = default;
FlipWindingOrderProcess::~FlipWindingOrderProcess() = default;

bool FlipWindingOrderProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_FlipWindingOrder) != 0;
}

void FlipWindingOrderProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("FlipWindingOrderProcess begin");
    LeftHanded::FlipSceneWinding(scene);
    DefaultLogger::get()->debug("FlipWindingOrderProcess finished");
}

void FlipWindingOrderProcess::ProcessMesh(vxMesh* mesh) {
    LeftHanded::FlipWinding(mesh);
}

} // namespace Vorlix
