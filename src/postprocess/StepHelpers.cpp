#include "postprocess/StepHelpers.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>

#include "common/StringFormatter.h"

#include <cstring>

namespace Vorlix {

namespace {

bool KeyIs(const vxMaterialProperty* prop, const char* key) {
    const size_t n = std::strlen(key);
    return prop->mKey.length == n && std::memcmp(prop->mKey.data, key, n) == 0;
}

void NegateFloatAt(char* data, unsigned int pos) {
    float f;
    std::memcpy(&f, data + pos, 4);
    f = -f;
    std::memcpy(data + pos, &f, 4);
}

} // namespace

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

void NegateMaterialFloats(vxMaterial* material, const char* key, unsigned int minLength, unsigned int posA,
                              int posB) {
    if (!material || !material->mProperties) return;
    for (unsigned int i = 0; i < material->mNumProperties; ++i) {
        vxMaterialProperty* prop = material->mProperties[i];
        if (!prop || !KeyIs(prop, key) || !prop->mData || prop->mDataLength < minLength) continue;
        if (prop->mType != vxPropertyTypeInfo_Float && prop->mType != vxPropertyTypeInfo_Buffer) continue;
        NegateFloatAt(prop->mData, posA);
        if (posB >= 0) NegateFloatAt(prop->mData, static_cast<unsigned int>(posB));
    }
}

} // namespace Vorlix
