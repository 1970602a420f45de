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


} // namespace Vorlix
