#include "postprocess/FlipWindingOrderProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "postprocess/StepHelpers.h"

namespace Vorlix {

FlipWindingOrderProcess::FlipWindingOrderProcess() = default;
FlipWindingOrderProcess::~FlipWindingOrderProcess() = default;

bool FlipWindingOrderProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_FlipWindingOrder) != 0;
}

void FlipWindingOrderProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("FlipWindingOrderProcess begin");
    ForEveryMesh(scene, [this](vxMesh* mesh, unsigned int) { ProcessMesh(mesh); });
    DefaultLogger::get()->debug("FlipWindingOrderProcess finished");
}

void FlipWindingOrderProcess::ProcessMesh(vxMesh* mesh) {
    if (!mesh || !mesh->mFaces) return;
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        vxFace& face = mesh->mFaces[f];
        if (!face.mIndices || face.mNumIndices < 2) continue;
        for (unsigned int j = 0, k = face.mNumIndices - 1; j < k; ++j, --k) {
            const unsigned int t = face.mIndices[j];
            face.mIndices[j] = face.mIndices[k];
            face.mIndices[k] = t;
        }
    }
}

} // namespace Vorlix
