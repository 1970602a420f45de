#include "postprocess/TextureTransformProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/ProcessHelper.h"
#include "postprocess/StepHelpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Vorlix {

namespace {

const float kTwoPi = 6.2831855f;
const float kFourPi = 12.566371f;
const float kRadToDeg = 57.29578f;

// Logs an information line with up to two numbers; the text is built only for a real logger.
void LogInfoValues(const char* format, double a, double b = 0.0) {
    if (DefaultLogger::isNullLogger()) return;
    char text[256];
    std::snprintf(text, sizeof text, format, a, b);
    DefaultLogger::get()->info(text);
}

struct OffsetTexts {
    const char* wrap;
    const char* mirror;
    const char* clamp;
};

const OffsetTexts kOffsetTextsU = {"[w] UV U offset %f can be simplified to %f",
                                   "[m/d] UV U offset %f can be simplified to %f",
                                   "[c] UV U offset %f can be clamped to 1.0f"};
const OffsetTexts kOffsetTextsV = {"[w] UV V offset %f can be simplified to %f",
                                   "[m/d] UV V offset %f can be simplified to %f",
                                   "[c] UV V offset %f canbe clamped to 1.0f"};

// Drops whole units of an offset as far as the wrapping mode allows.
void SimplifyOffset(float& t, vxTextureMapMode mode, const OffsetTexts& texts) {
    float k = std::trunc(t);
    if (k == 0.f || !std::isfinite(k)) return;
    const float old = t;
    switch (mode) {
    case vxTextureMapMode_Wrap:
        t -= k;
        LogInfoValues(texts.wrap, old, t);
        break;
    case vxTextureMapMode_Mirror:
        // One unit mirrors the image; keep it.
        if (k == 1.f) break;
        if (std::fmod(k, 2.f) != 0.f) k -= 1.f;
        t -= k;
        LogInfoValues(texts.mirror, old, t);
        break;
    case vxTextureMapMode_Clamp:
    case vxTextureMapMode_Decal:
        t = 1.f;
        LogInfoValues(texts.clamp, old);
        break;
    default:
        break;
    }
}

// A stored mode outside the known ones reads as "no known mode".
vxTextureMapMode ReadMapMode(const vxMaterial* mat, const char* key, unsigned int semantic, unsigned int index) {
    int value = 0;
    unsigned int count = 1;
    if (vxGetMaterialIntegerArray(mat, key, semantic, index, &value, &count) != vxReturn_SUCCESS || count != 1) {
        return vxTextureMapMode_Wrap;
    }
    if (value >= vxTextureMapMode_Wrap && value <= vxTextureMapMode_Decal) return static_cast<vxTextureMapMode>(value);
    return _VX_ENFORCE_ENUM_SIZE_vxTextureMapMode;
}

const char* MapModeCode(vxTextureMapMode mode) {
    if (mode == vxTextureMapMode_Wrap) return "-w";
    if (mode == vxTextureMapMode_Mirror) return "-m";
    return "-c";
}

inline float FiniteOr(float f, float fallback) {
    return std::isfinite(f) ? f : fallback;
}

// Deletes the property at pos; the ones behind it move down one place.
void ErasePropertyAt(vxMaterial* mat, unsigned int pos) {
    delete mat->mProperties[pos];
    for (unsigned int i = pos + 1; i < mat->mNumProperties; ++i) mat->mProperties[i - 1] = mat->mProperties[i];
    mat->mProperties[--mat->mNumProperties] = nullptr;
}

// Reads the texture's source set, wrapping modes and transform; the
// transform property is removed from the material.
void ReadTexture(vxMaterial* mat, unsigned int semantic, unsigned int index, STransformVecInfo& info,
                 TTUpdateInfo& update) {
    for (unsigned int a = 0; a < mat->mNumProperties;) {
        vxMaterialProperty* prop = mat->mProperties[a];
        if (!prop || prop->mSemantic != semantic || prop->mIndex != index) {
            ++a;
            continue;
        }
        if (PropertyKeyIs(prop, _VX_MATKEY_UVWSRC_BASE)) {
            int value = 0;
            unsigned int count = 1;
            if (vxGetMaterialIntegerArray(mat, _VX_MATKEY_UVWSRC_BASE, semantic, index, &value, &count) ==
                    vxReturn_SUCCESS &&
                count == 1) {
                info.mUVIndex = static_cast<unsigned int>(value);
            }
            // Only an integer property is rewritten in place; any other form is replaced.
            if (prop->mType == vxPropertyTypeInfo_Integer && prop->mData && prop->mDataLength >= 4) {
                update.mUVSourceData = prop->mData;
            }
        } else if (PropertyKeyIs(prop, _VX_MATKEY_MAPPINGMODE_U_BASE)) {
            info.mMapModeU = ReadMapMode(mat, _VX_MATKEY_MAPPINGMODE_U_BASE, semantic, index);
        } else if (PropertyKeyIs(prop, _VX_MATKEY_MAPPINGMODE_V_BASE)) {
            info.mMapModeV = ReadMapMode(mat, _VX_MATKEY_MAPPINGMODE_V_BASE, semantic, index);
        } else if (PropertyKeyIs(prop, _VX_MATKEY_UVTRANSFORM_BASE)) {
            float values[5];
            unsigned int count = 5;
            if (vxGetMaterialFloatArray(mat, _VX_MATKEY_UVTRANSFORM_BASE, semantic, index, values, &count) ==
                    vxReturn_SUCCESS &&
                count == 5) {
                // A part that is no finite number is taken as neutral.
                info.mTranslation = vxVector2D(FiniteOr(values[0], 0.f), FiniteOr(values[1], 0.f));
                info.mScaling = vxVector2D(FiniteOr(values[2], 1.f), FiniteOr(values[3], 1.f));
                info.mRotation = FiniteOr(values[4], 0.f);
            }
            ErasePropertyAt(mat, a);
            continue;
        }
        ++a;
    }
}

} // namespace

void STransformVecInfo::Transform(vxVector3D* coords, unsigned int count) const {
    float c = 1.f, s = 0.f;
    if (mRotation > kMinRotation) {
        c = std::cos(mRotation);
        s = std::sin(mRotation);
    }
    for (unsigned int i = 0; i < count; ++i) {
        vxVector3D& p = coords[i];
        const float a = p.x + mTranslation.x - 0.5f;
        const float b = p.y + mTranslation.y - 0.5f;
        p.x = 0.5f + mScaling.x * (c * a - s * b);
        p.y = 0.5f + mScaling.y * (s * a + c * b);
        p.z = 0.f;
    }
}

void UpdateUVIndex(const std::vector<TTUpdateInfo>& updates, unsigned int n) {
    for (const TTUpdateInfo& u : updates) {
        if (u.mUVSourceData) {
            std::memcpy(u.mUVSourceData, &n, sizeof n);
        } else if (u.mMaterial) {
            u.mMaterial->AddBinaryProperty(&n, sizeof n, _VX_MATKEY_UVWSRC_BASE, u.mSemantic, u.mIndex,
                                           vxPropertyTypeInfo_Integer);
        }
    }
}

TextureTransformProcess::TextureTransformProcess() : configFlags(kTransformUV_All) {}

TextureTransformProcess::~TextureTransformProcess() = default;

bool TextureTransformProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_TextureTransform) != 0;
}

void TextureTransformProcess::SetupProperties(const Importer* importer) {
    if (!importer) return;
    configFlags = static_cast<unsigned int>(
        importer->GetPropertyInteger(VX_CONFIG_PP_TUV_EVALUATE, static_cast<int>(kTransformUV_All)));
}

void TextureTransformProcess::PreProcessUVTransform(STransformVecInfo& info) {
    if (info.mRotation != 0.f) {
        const float k = std::trunc(info.mRotation / kTwoPi);
        if (k != 0.f && std::isfinite(k)) {
            const float old = info.mRotation;
            info.mRotation -= k * kTwoPi;
            LogInfoValues("Texture coordinate rotation %f can be simplified to %f", old, info.mRotation);
        }
        if (info.mRotation < 0.f) info.mRotation += kFourPi;
        // With a rotation the offsets are left as they are.
        return;
    }
    SimplifyOffset(info.mTranslation.x, info.mMapModeU, kOffsetTextsU);
    SimplifyOffset(info.mTranslation.y, info.mMapModeV, kOffsetTextsV);
}

void TextureTransformProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("TransformUVCoordsProcess begin");
    mInputSets = mOutputSets = mModifiedSets = 0;
    mNumMeshVisits = 0;

    const unsigned int numMeshes = scene && scene->mMeshes ? scene->mNumMeshes : 0;
    std::vector<std::vector<STransformVecInfo>> lists(numMeshes);
    // Per mesh: textures left alone because their set has 3 components, with that set.
    std::vector<std::vector<std::pair<unsigned int, TTUpdateInfo>>> skipped(numMeshes);

    const unsigned int numMaterials = scene && scene->mMaterials ? scene->mNumMaterials : 0;
    const MeshesByMaterial byMaterial(scene);
    std::vector<std::pair<unsigned int, unsigned int>> textures;
    for (unsigned int i = 0; i < numMaterials; ++i) {
        vxMaterial* mat = scene->mMaterials[i];
        if (!mat) continue;
        const MeshesByMaterial::Range users = byMaterial.Of(i);

        // The textures first: reading them removes properties.
        textures.clear();
        for (unsigned int a = 0; a < mat->mNumProperties; ++a) {
            const vxMaterialProperty* prop = mat->mProperties[a];
            if (!prop || !PropertyKeyIs(prop, _VX_MATKEY_TEXTURE_BASE)) continue;
            const std::pair<unsigned int, unsigned int> id(prop->mSemantic, prop->mIndex);
            if (std::find(textures.begin(), textures.end(), id) == textures.end()) textures.push_back(id);
        }

        for (const auto& texture : textures) {
            STransformVecInfo info;
            TTUpdateInfo update;
            update.mMaterial = mat;
            update.mSemantic = texture.first;
            update.mIndex = texture.second;
            ReadTexture(mat, texture.first, texture.second, info, update);

            if (!(configFlags & kTransformUV_Scaling)) info.mScaling = vxVector2D(1.f, 1.f);
            if (!(configFlags & kTransformUV_Rotation)) info.mRotation = 0.f;
            if (!(configFlags & kTransformUV_Translation)) info.mTranslation = vxVector2D(0.f, 0.f);
            PreProcessUVTransform(info);
            info.mUVIndex = std::min(info.mUVIndex, VX_MAX_NUMBER_OF_TEXTURECOORDS - 1u);

            if (!users.size()) continue;
            if (users.size() > 1) info.mLockedPos = STransformVecInfo::kLockPending;

            for (const unsigned int q : users) {
                vxMesh* mesh = scene->mMeshes[q];
                ++mNumMeshVisits;
                if (!mesh->HasTextureCoords(0)) continue;

                const unsigned int used = mesh->HasTextureCoords(info.mUVIndex) ? info.mUVIndex : 0;
                if (mesh->mNumUVComponents[used] > 2) {
                    DefaultLogger::get()->warn("UV transformations on 3D mapping channels are not supported");
                    skipped[q].emplace_back(used, update);
                    continue;
                }
                std::vector<STransformVecInfo>& list = lists[q];
                auto it = std::find_if(list.begin(), list.end(), [&](const STransformVecInfo& e) {
                    return e.mUVIndex == used && e == info;
                });
                if (it != list.end()) {
                    it->mUpdateList.push_back(update);
                } else {
                    list.push_back(info);
                    list.back().mUVIndex = used;
                    list.back().mUpdateList.push_back(update);
                }
            }
        }
    }

    for (unsigned int q = 0; q < numMeshes; ++q) {
        if (scene->mMeshes[q]) ProcessMesh(scene->mMeshes[q], q, lists[q], skipped[q]);
    }

    if (!DefaultLogger::isNullLogger()) {
        if (mModifiedSets) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "TransformUVCoordsProcess end: %u output channels (in: %u, modified: %u)", mOutputSets,
                          mInputSets, mModifiedSets);
            DefaultLogger::get()->info(text);
        } else {
            DefaultLogger::get()->debug("TransformUVCoordsProcess finished");
        }
    }
}

void TextureTransformProcess::ProcessMesh(vxMesh* mesh, unsigned int meshIndex, std::vector<STransformVecInfo>& list,
                                       std::vector<std::pair<unsigned int, TTUpdateInfo>>& skipped) {
    const unsigned int kMaxSets = VX_MAX_NUMBER_OF_TEXTURECOORDS;
    const unsigned int numSets = mesh->GetNumUVChannels();
    mInputSets += numSets;

    if (!mesh->HasTextureCoords(0) || list.empty() || (list.size() == 1 && list[0].IsUntransformed())) {
        mOutputSets += numSets;
        return;
    }

    auto isTransformed = [](const STransformVecInfo& e) { return !e.IsUntransformed(); };
    if (list[0].mLockedPos == STransformVecInfo::kLockPending) {
        // The material serves several meshes: keep the order the textures gave.
        for (size_t n = 0; n < list.size(); ++n) list[n].mLockedPos = static_cast<unsigned int>(n);
    } else {
        // Bring the first untransformed set forward, so it can stay where it is.
        auto plain = std::find_if(list.begin() + 1, list.end(),
                                  [](const STransformVecInfo& e) { return e.IsUntransformed(); });
        auto first = std::find_if(list.begin(), plain, isTransformed);
        if (plain != list.end() && first != plain) std::rotate(first, plain, plain + 1);
    }

    if (std::none_of(list.begin(), list.end(), isTransformed)) {
        mOutputSets += numSets;
        return;
    }

    // Sets that no texture transforms survive as plain copies; textures left
    // alone on them follow them.
    for (unsigned int s = 0; s < kMaxSets; ++s) {
        if (!mesh->HasTextureCoords(s)) continue;
        if (std::any_of(list.begin(), list.end(), [s](const STransformVecInfo& e) { return e.mUVIndex == s; })) {
            continue;
        }
        STransformVecInfo keep;
        keep.mUVIndex = s;
        for (const auto& entry : skipped) {
            if (entry.first == s) keep.mUpdateList.push_back(entry.second);
        }
        list.push_back(keep);
    }

    unsigned int limit = static_cast<unsigned int>(list.size());
    if (limit > kMaxSets) {
        if (!DefaultLogger::isNullLogger()) {
            char text[128];
            std::snprintf(text, sizeof text, "%u UV channels required but just %u available", limit, kMaxSets);
            DefaultLogger::get()->error(text);
        }
        limit = kMaxSets;
    }

    vxVector3D* sources[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    unsigned int sourceComponents[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    for (unsigned int s = 0; s < kMaxSets; ++s) {
        sources[s] = mesh->mTextureCoords[s];
        sourceComponents[s] = mesh->mNumUVComponents[s];
    }
    const unsigned int numVertices = mesh->mNumVertices;

    for (unsigned int n = 0; n < list.size(); ++n) {
        const STransformVecInfo& e = list[n];
        vxVector3D* source = sources[e.mUVIndex];
        if (n >= limit || !source) {
            UpdateUVIndex(e.mUpdateList, 0);
            continue;
        }
        ++mOutputSets;

        if (!DefaultLogger::isNullLogger()) {
            char text[256];
            std::snprintf(text, sizeof text, "Mesh %u, channel %u: t(%.3f,%.3f), s(%.3f,%.3f), r(%.3f), %s%s",
                          meshIndex, n, e.mTranslation.x, e.mTranslation.y, e.mScaling.x, e.mScaling.y,
                          e.mRotation * kRadToDeg, MapModeCode(e.mMapModeU), MapModeCode(e.mMapModeV));
            DefaultLogger::get()->info(text);
        }

        // Set n's own data is kept only while no later set still reads it.
        bool fresh = sources[n] == nullptr;
        for (unsigned int m = n + 1; m < limit && !fresh; ++m) {
            if (list[m].mUVIndex == n) fresh = true;
        }
        vxVector3D* dest = fresh ? new vxVector3D[numVertices]() : sources[n];
        if (dest != source) std::copy(source, source + numVertices, dest);
        mesh->mTextureCoords[n] = dest;
        mesh->mNumUVComponents[n] = sourceComponents[e.mUVIndex];

        if (!e.IsUntransformed()) {
            e.Transform(dest, numVertices);
            ++mModifiedSets;
        }
        UpdateUVIndex(e.mUpdateList, n);
    }

    // Slots past the output sets only hold data that now lives in a lower slot.
    for (unsigned int s = limit; s < kMaxSets; ++s) {
        mesh->mTextureCoords[s] = nullptr;
        mesh->mNumUVComponents[s] = 0;
    }
    for (unsigned int s = 0; s < kMaxSets; ++s) {
        if (sources[s] && std::find(mesh->mTextureCoords, mesh->mTextureCoords + kMaxSets, sources[s]) ==
                              mesh->mTextureCoords + kMaxSets) {
            delete[] sources[s];
        }
    }
}

} // namespace Vorlix
