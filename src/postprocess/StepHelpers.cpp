#include "postprocess/StepHelpers.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>

#include "common/StringFormatter.h"

namespace Vorlix {

void WarnSkippedFaces(const char* step, unsigned int count) {
    if (DefaultLogger::isNullLogger()) return;
    DefaultLogger::get()->warn(
        (Formatter::format(step) << ": faces skipped for vertex indices out of range: " << count).str());
}

void LogStepResult(bool changed, const char* changedText, const char* unchangedText) {
    if (changed) {
        DefaultLogger::get()->info(changedText);
    } else {
        DefaultLogger::get()->debug(unchangedText);
    }
}

void RequireVerboseScene(const vxScene* scene) {
    if (scene && (scene->mFlags & VX_SCENE_FLAGS_NON_VERBOSE_FORMAT)) {
        throw DeadlyImportError(
            "Post-processing order mismatch: expecting pseudo-indexed (\"verbose\") vertices here");
    }
}

vxVector3D PolygonAreaNormal(const vxVector3D* positions, const unsigned int* indices, unsigned int n) {
    const vxVector3D& p0 = positions[indices[0]];
    if (n == 3) return (positions[indices[1]] - p0) ^ (positions[indices[2]] - p0);
    const vxVector3d origin(p0);
    vxVector3d sum, prev = vxVector3d(positions[indices[1]]) - origin;
    for (unsigned int i = 2; i < n; ++i) {
        const vxVector3d next = vxVector3d(positions[indices[i]]) - origin;
        sum += prev ^ next;
        prev = next;
    }
    return vxVector3D(static_cast<float>(sum.x), static_cast<float>(sum.y), static_cast<float>(sum.z));
}

} // namespace Vorlix
