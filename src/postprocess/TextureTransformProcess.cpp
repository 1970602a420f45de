/*
 * Moves UV transforms out of the materials and into the texture coordinates of the meshes. Execute
 * first goes through the materials: ReadTexture collects a texture's source set, wrapping modes
 * and transform, PreProcessUVTransform reduces them, and TransformCells finds an equal entry in
 * the mesh's list of wanted sets, so that textures with nearly the same transform share one output
 * set. Only when the lists are complete does ProcessMesh rebuild each mesh's sets in list order,
 * and UpdateUVIndex writes the new set numbers back into the materials. Between the two passes the
 * entries hold raw pointers into material property data, so those properties must stay alive until
 * the end.
 */
#include "postprocess/TextureTransformProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/Hash.h"
#include "common/ProcessHelper.h"
#include "postprocess/StepHelpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unordered_set>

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

// Log formats for one axis, picked by wrapping mode. The first two print the old and the new
// offset; clamp prints only the old one, and printf ignores the extra argument.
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
    // Truncation goes toward zero, so -2.25 gives -2 and leaves -0.25. Offsets between -1 and 1
    // have no whole unit to drop, and infinite or NaN offsets are left alone.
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
        // A mirrored image repeats every two units, so only an even number may go. 3.25 has k = 3,
        // lowered to 2, and becomes 1.25; -1.25 has k = -1, lowered to -2, and becomes 0.75.
        if (std::fmod(k, 2.f) != 0.f) k -= 1.f;
        t -= k;
        LogInfoValues(texts.mirror, old, t);
        break;
    case vxTextureMapMode_Clamp:
    case vxTextureMapMode_Decal:
        t = 1.f;
        LogInfoValues(texts.clamp, old);
        break;
    // The unknown mode from ReadMapMode lands here, so its offset keeps its whole units.
    default:
        break;
    }
}

// A stored mode outside the known ones reads as "no known mode".
vxTextureMapMode ReadMapMode(const vxMaterial* mat, const char* key, unsigned int semantic, unsigned int index) {
    int value = 0;
    unsigned int count = 1;
    if (vxGetMaterialIntegerArray(mat, key, semantic, index, &value, &count) != vxReturn_SUCCESS || count != 1) {
        // A missing or unreadable mode, or one that is not a single integer, counts as wrap, the
        // same default that STransformVecInfo starts with.
        return vxTextureMapMode_Wrap;
    }
    if (value >= vxTextureMapMode_Wrap && value <= vxTextureMapMode_Decal) return static_cast<vxTextureMapMode>(value);
    return _VX_ENFORCE_ENUM_SIZE_vxTextureMapMode;
}

// Names a mode for the log line of ProcessMesh; clamp, decal and an unknown mode all print as -c.
const char* MapModeCode(vxTextureMapMode mode) {
    if (mode == vxTextureMapMode_Wrap) return "-w";
    if (mode == vxTextureMapMode_Mirror) return "-m";
    return "-c";
}

inline float FiniteOr(float f, float fallback) {
    return std::isfinite(f) ? f : fallback;
}

// Deletes the properties listed (each once); the others keep their order.
void EraseProperties(vxMaterial* mat, std::vector<vxMaterialProperty*>& gone) {
    if (gone.empty()) return;
    // The built-in < gives no dependable order for pointers to unrelated objects, while std::less
    // does. The sort and the binary search must use the same order.
    const std::less<const vxMaterialProperty*> before;
    std::sort(gone.begin(), gone.end(), before);
    unsigned int kept = 0;
    for (unsigned int i = 0; i < mat->mNumProperties; ++i) {
        vxMaterialProperty* prop = mat->mProperties[i];
        if (prop && std::binary_search(gone.begin(), gone.end(), prop, before)) {
            delete prop;
            continue;
        }
        // Survivors move down over the gaps in a single pass; null entries are kept as they are.
        mat->mProperties[kept++] = prop;
    }
    // Clears the tail, which would otherwise still hold pointers to deleted properties or second
    // copies of ones moved down.
    for (unsigned int i = kept; i < mat->mNumProperties; ++i) mat->mProperties[i] = nullptr;
    mat->mNumProperties = kept;
    // The list now names deleted objects. Emptying it lets ReadTexture go on adding to it without
    // a later call deleting them again.
    gone.clear();
}

// A material's properties by the texture (semantic and index) they belong
// to, each texture's in the material's order.
typedef std::pair<uint64_t, vxMaterialProperty*> TextureProperty;

// Semantic in the upper 32 bits, index in the lower: semantic 1 with index 2 gives 0x100000002.
// Execute packs its lookup id the same way, so the two must change together.
inline uint64_t TextureId(const vxMaterialProperty* prop) {
    return (uint64_t(prop->mSemantic) << 32) | prop->mIndex;
}

// Reads the texture's source set, wrapping modes and transform from its
// properties [first, last); its transform properties join `gone`, to be
// removed from the material.
void ReadTexture(vxMaterial* mat, const TextureProperty* first, const TextureProperty* last, STransformVecInfo& info,
                 TTUpdateInfo& update, std::vector<vxMaterialProperty*>& gone) {
    const unsigned int semantic = update.mSemantic, index = update.mIndex;
    bool transformSeen = false;
    for (const TextureProperty* it = first; it != last; ++it) {
        vxMaterialProperty* prop = it->second;
        if (PropertyKeyIs(prop, _VX_MATKEY_UVWSRC_BASE)) {
            int value = 0;
            unsigned int count = 1;
            if (vxGetMaterialIntegerArray(mat, _VX_MATKEY_UVWSRC_BASE, semantic, index, &value, &count) ==
                    vxReturn_SUCCESS &&
                count == 1) {
                // A negative value turns into a huge unsigned one here (-1 becomes 4294967295);
                // Execute later limits it to the highest set number.
                info.mUVIndex = static_cast<unsigned int>(value);
            }
            // Only an integer property is rewritten in place; any other form is replaced.
            if (prop->mType == vxPropertyTypeInfo_Integer && prop->mData && prop->mDataLength >= 4) {
                // Points into the property's own buffer and is written through only in the second
                // pass. That works because ReadTexture marks nothing but transform properties for
                // removal.
                update.mUVSourceData = prop->mData;
            }
        } else if (PropertyKeyIs(prop, _VX_MATKEY_MAPPINGMODE_U_BASE)) {
            info.mMapModeU = ReadMapMode(mat, _VX_MATKEY_MAPPINGMODE_U_BASE, semantic, index);
        } else if (PropertyKeyIs(prop, _VX_MATKEY_MAPPINGMODE_V_BASE)) {
            info.mMapModeV = ReadMapMode(mat, _VX_MATKEY_MAPPINGMODE_V_BASE, semantic, index);
        } else if (PropertyKeyIs(prop, _VX_MATKEY_UVTRANSFORM_BASE)) {
            // The lookup finds the first transform of the texture: one read
            // before this one must be gone first.
            if (transformSeen) EraseProperties(mat, gone);
            transformSeen = true;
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
            // Queued even if its values could not be read, so an unreadable transform also leaves
            // the material and counts as neutral.
            gone.push_back(prop);
        }
    }
}

// Parts of equal transforms differ by at most 0.05; probed a little wider.
const double kPartTolerance = 0.0501;
// Lists shorter than this are searched entry by entry.
const size_t kCellsFrom = 16;

// Cells of a tenth: a part within the tolerance of another lies in the
// other's cell or a neighbour. Parts so large that no other float lies
// within the tolerance have a cell of their own.
int64_t PartCell(double v) {
    // 0.23 falls in cell 2 and -0.05 in cell -1. Below 2^40 the cell numbers stay under about
    // 1.1e13, so the numbers made from float bits, which start at 2^50, cannot meet them.
    if (std::fabs(v) < 0x1p40) return static_cast<int64_t>(std::floor(v * 10.0));
    const float f = static_cast<float>(v);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return (int64_t(1) << 50) + bits;
}

inline void TransformParts(const STransformVecInfo& t, double* parts) {
    parts[0] = t.mTranslation.x;
    parts[1] = t.mTranslation.y;
    parts[2] = t.mScaling.x;
    parts[3] = t.mScaling.y;
    parts[4] = t.mRotation;
}

// Chains the source set and the five cells into one key. If different cells happen to share a key,
// Find only sees a few extra candidates, because it compares each one in full.
uint64_t CellKey(unsigned int set, const int64_t* cells) {
    uint64_t h = MixBits64(set + 0x9E3779B97F4A7C15ull);
    for (unsigned int k = 0; k < 5; ++k) h = MixBits64(h ^ static_cast<uint64_t>(cells[k]));
    return h;
}

} // namespace

// Short lists are scanned; longer ones are looked up through the cells. mFiled counts the entries
// already filed, so each call files only those added since the last one. An entry must therefore
// keep its position, source set and transform once filed, and one object must serve a single list
// until Clear.
size_t TransformCells::Find(const std::vector<STransformVecInfo>& list, unsigned int set,
                            const STransformVecInfo& info) {
    // Compares with the given set instead of info.mUVIndex, since Execute may have fallen back to
    // set 0. Wrapping modes play no part. Closeness does not chain: offsets 0, 0.04 and 0.08 match
    // neighbour to neighbour but not end to end, so it matters that the first match wins.
    auto equal = [&](const STransformVecInfo& e) { return e.mUVIndex == set && e == info; };
    if (list.size() < kCellsFrom) {
        return static_cast<size_t>(std::find_if(list.begin(), list.end(), equal) - list.begin());
    }

    double parts[5];
    int64_t cells[5];
    for (; mFiled < list.size(); ++mFiled) {
        TransformParts(list[mFiled], parts);
        for (unsigned int k = 0; k < 5; ++k) cells[k] = PartCell(parts[k]);
        mCells[CellKey(list[mFiled].mUVIndex, cells)].push_back(static_cast<unsigned int>(mFiled));
    }

    // The first equal entry: each cell holds its entries in list order.
    int64_t near[5][3];
    TransformParts(info, parts);
    for (unsigned int k = 0; k < 5; ++k) {
        // The cells are wider than the tolerance, so these three probes cover each cell an equal
        // part can lie in. For 0.23 they are 0.1799, 0.23 and 0.2801, which give cells 1, 2 and 2.
        near[k][0] = PartCell(parts[k] - kPartTolerance);
        near[k][1] = PartCell(parts[k]);
        near[k][2] = PartCell(parts[k] + kPartTolerance);
    }
    size_t found = list.size();
    unsigned int pick[5] = {0, 0, 0, 0, 0};
    for (;;) {
        bool repeated = false;
        for (unsigned int k = 0; k < 5 && !repeated; ++k) {
            cells[k] = near[k][pick[k]];
            // A probe that gives the same cell as an earlier one for this part would only repeat a
            // lookup, so the combination is skipped.
            for (unsigned int j = 0; j < pick[k]; ++j) repeated = repeated || near[k][j] == cells[k];
        }
        if (!repeated) {
            const auto it = mCells.find(CellKey(set, cells));
            if (it != mCells.end()) {
                for (const unsigned int p : it->second) {
                    // Positions ascend within a cell, so nothing from here on can beat the match
                    // already found in another cell.
                    if (p >= found) break;
                    if (equal(list[p])) {
                        found = p;
                        break;
                    }
                }
            }
        }
        // pick counts up in base 3 with its first digit fastest: {2,2,0,0,0} becomes {0,0,1,0,0}.
        // A carry out of the fifth digit means that all 243 combinations were visited.
        unsigned int k = 0;
        while (k < 5 && pick[k] == 2) pick[k++] = 0;
        if (k == 5) break;
        ++pick[k];
    }
    return found;
}

// Scaling comes after the rotation and so acts along the fixed u and v axes. With no translation,
// a quarter turn and scaling (1, 2), the point (1, 0.5) gives a = 0.5 and b = 0 and ends up at
// about (0.5, 1.5).
void STransformVecInfo::Transform(vxVector3D* coords, unsigned int count) const {
    float c = 1.f, s = 0.f;
    if (mRotation > kMinRotation) {
        c = std::cos(mRotation);
        s = std::sin(mRotation);
    }
    for (unsigned int i = 0; i < count; ++i) {
        vxVector3D& p = coords[i];
        // Both inputs are taken before p is written, because each result needs the old x and the
        // old y.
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
            // Overwrites the stored integer in place; memcpy is used because a char buffer
            // promises no alignment for an integer. If several meshes share the material, each
            // writes here and the last one's number stands.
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
    // The offset is added before the turn, so under a rotation a whole unit of it is in general no
    // longer a whole step along u or v.
    if (info.mRotation != 0.f) {
        const float k = std::trunc(info.mRotation / kTwoPi);
        if (k != 0.f && std::isfinite(k)) {
            const float old = info.mRotation;
            info.mRotation -= k * kTwoPi;
            LogInfoValues("Texture coordinate rotation %f can be simplified to %f", old, info.mRotation);
        }
        // IsUntransformed and Transform compare with kMinRotation on one side only, so a negative
        // angle would pass for no rotation. Adding two full turns keeps the direction and makes it
        // positive: -7 is first reduced to about -0.717, then becomes about 11.85.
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

    // A null scene or a missing mesh array counts as zero meshes, which leaves both passes nothing
    // to do on meshes.
    const unsigned int numMeshes = scene && scene->mMeshes ? scene->mNumMeshes : 0;
    std::vector<std::vector<STransformVecInfo>> lists(numMeshes);
    // Per mesh: textures left alone because their set has 3 components, with that set.
    std::vector<std::vector<std::pair<unsigned int, TTUpdateInfo>>> skipped(numMeshes);

    const unsigned int numMaterials = scene && scene->mMaterials ? scene->mNumMaterials : 0;
    const MeshesByMaterial byMaterial(scene);
    std::vector<std::pair<unsigned int, unsigned int>> textures;
    std::vector<TextureProperty> byTexture;
    std::unordered_set<uint64_t> seen;
    std::vector<vxMaterialProperty*> gone;
    // For each mesh of the material, by its place among them.
    std::vector<TransformCells> cells;
    for (unsigned int i = 0; i < numMaterials; ++i) {
        vxMaterial* mat = scene->mMaterials[i];
        if (!mat) continue;
        const MeshesByMaterial::Range users = byMaterial.Of(i);

        // The textures in the order of their files, and the properties of each.
        textures.clear();
        byTexture.clear();
        seen.clear();
        for (unsigned int a = 0; a < mat->mNumProperties; ++a) {
            vxMaterialProperty* prop = mat->mProperties[a];
            if (!prop) continue;
            byTexture.emplace_back(TextureId(prop), prop);
            // The key test has to come first: the insert has a side effect, and running it for
            // another property of the texture would mark the texture as seen before its file
            // property is reached.
            if (PropertyKeyIs(prop, _VX_MATKEY_TEXTURE_BASE) && seen.insert(TextureId(prop)).second) {
                textures.emplace_back(prop->mSemantic, prop->mIndex);
            }
        }
        // Compares ids only and keeps equal ones in material order. ReadTexture relies on that
        // order when a texture has more than one transform.
        std::stable_sort(byTexture.begin(), byTexture.end(),
                         [](const TextureProperty& a, const TextureProperty& b) { return a.first < b.first; });
        for (size_t u = 0; u < users.size(); ++u) {
            if (u == cells.size()) cells.emplace_back();
            // Place u stands for a different mesh with each material, so entries filed for the
            // previous one must go.
            cells[u].Clear();
        }

        for (const auto& texture : textures) {
            STransformVecInfo info;
            TTUpdateInfo update;
            update.mMaterial = mat;
            update.mSemantic = texture.first;
            update.mIndex = texture.second;
            const uint64_t id = (uint64_t(texture.first) << 32) | texture.second;
            const auto range = std::equal_range(byTexture.begin(), byTexture.end(), TextureProperty(id, nullptr),
                                                [](const TextureProperty& a, const TextureProperty& b) {
                                                    return a.first < b.first;
                                                });
            // ReadTexture may delete properties that byTexture still points to, but only ones
            // already passed, as each texture's range is read once.
            ReadTexture(mat, byTexture.data() + (range.first - byTexture.begin()),
                        byTexture.data() + (range.second - byTexture.begin()), info, update, gone);

            // Parts that are switched off become neutral before the reduction. With rotation off,
            // for example, the offsets are reduced as for an unrotated texture.
            if (!(configFlags & kTransformUV_Scaling)) info.mScaling = vxVector2D(1.f, 1.f);
            if (!(configFlags & kTransformUV_Rotation)) info.mRotation = 0.f;
            if (!(configFlags & kTransformUV_Translation)) info.mTranslation = vxVector2D(0.f, 0.f);
            PreProcessUVTransform(info);
            // Keeps the number within the mesh's fixed arrays of sets, which it indexes below.
            info.mUVIndex = std::min(info.mUVIndex, VX_MAX_NUMBER_OF_TEXTURECOORDS - 1u);

            // With no mesh to change, the texture needs no entry, but its transform property is
            // still removed after the loop.
            if (!users.size()) continue;
            if (users.size() > 1) info.mLockedPos = STransformVecInfo::kLockPending;

            for (size_t u = 0; u < users.size(); ++u) {
                const unsigned int q = users.begin()[u];
                vxMesh* mesh = scene->mMeshes[q];
                ++mNumMeshVisits;
                if (!mesh->HasTextureCoords(0)) continue;

                // A texture that names a set the mesh lacks reads set 0, which is known to exist
                // at this point.
                const unsigned int used = mesh->HasTextureCoords(info.mUVIndex) ? info.mUVIndex : 0;
                if (mesh->mNumUVComponents[used] > 2) {
                    DefaultLogger::get()->warn("UV transformations on 3D mapping channels are not supported");
                    skipped[q].emplace_back(used, update);
                    continue;
                }
                std::vector<STransformVecInfo>& list = lists[q];
                const size_t at = cells[u].Find(list, used, info);
                if (at != list.size()) {
                    // The texture takes over the transform of the existing entry, which may differ
                    // from its own by up to 0.05 in each part.
                    list[at].mUpdateList.push_back(update);
                } else {
                    list.push_back(info);
                    // The entry must carry the set really used, since Find compares and files
                    // entries by it.
                    list.back().mUVIndex = used;
                    list.back().mUpdateList.push_back(update);
                }
            }
        }
        EraseProperties(mat, gone);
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

    // Returning here leaves the sets in their slots and the set numbers in the material untouched.
    if (!mesh->HasTextureCoords(0) || list.empty() || (list.size() == 1 && list[0].IsUntransformed())) {
        mOutputSets += numSets;
        return;
    }

    auto isTransformed = [](const STransformVecInfo& e) { return !e.IsUntransformed(); };
    // The entries of a mesh all come from its one material, so the first one speaks for the whole
    // list.
    if (list[0].mLockedPos == STransformVecInfo::kLockPending) {
        // The material serves several meshes: keep the order the textures gave.
        for (size_t n = 0; n < list.size(); ++n) list[n].mLockedPos = static_cast<unsigned int>(n);
    } else {
        // Bring the first untransformed set forward, so it can stay where it is.
        auto plain = std::find_if(list.begin() + 1, list.end(),
                                  [](const STransformVecInfo& e) { return e.IsUntransformed(); });
        auto first = std::find_if(list.begin(), plain, isTransformed);
        // Moves the untransformed entry to the front of the transformed ones and keeps their
        // order: [A, B, plain] becomes [plain, A, B].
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
        // Sets with three components never get an entry in Execute, so a texture skipped there is
        // picked up here and learns the set's new number.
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
        // The kept copies were added last, so they are the first to lose their slot when there are
        // too many.
        limit = kMaxSets;
    }

    vxVector3D* sources[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    unsigned int sourceComponents[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    for (unsigned int s = 0; s < kMaxSets; ++s) {
        // Slots are overwritten as the loop below proceeds, so later entries must read the
        // original buffers and component counts through these copies.
        sources[s] = mesh->mTextureCoords[s];
        sourceComponents[s] = mesh->mNumUVComponents[s];
    }
    const unsigned int numVertices = mesh->mNumVertices;

    for (unsigned int n = 0; n < list.size(); ++n) {
        const STransformVecInfo& e = list[n];
        vxVector3D* source = sources[e.mUVIndex];
        if (n >= limit || !source) {
            // An entry that gets no slot still has to point its textures at an existing set, and
            // set 0 serves for that.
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
            // If the entries read sets 1 and 0 in that order, slot 0 gets a new buffer because
            // entry 1 still needs the old one. Slot 1 can then be overwritten in place, as no
            // later entry reads it.
            if (list[m].mUVIndex == n) fresh = true;
        }
        vxVector3D* dest = fresh ? new vxVector3D[numVertices]() : sources[n];
        // When the set stays in its own buffer there is nothing to copy, and std::copy must not be
        // given a destination that starts inside its source range.
        if (dest != source) std::copy(source, source + numVertices, dest);
        mesh->mTextureCoords[n] = dest;
        mesh->mNumUVComponents[n] = sourceComponents[e.mUVIndex];

        if (!e.IsUntransformed()) {
            // Works in place on the slot's buffer, so it has to follow the copy.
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
        // Buffers reused in place are still found in a slot and survive; the others have no owner
        // left and are freed. This has to wait until the slots have their final contents, the
        // cleared ones included.
        if (sources[s] && std::find(mesh->mTextureCoords, mesh->mTextureCoords + kMaxSets, sources[s]) ==
                              mesh->mTextureCoords + kMaxSets) {
            delete[] sources[s];
        }
    }
}

} // namespace Vorlix
