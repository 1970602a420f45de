// Bakes per-texture UV transforms ("$tex.uvtrafo") into the meshes'
// texture-coordinate sets and points every texture to the set it now reads.
#pragma once

#include <vorlix/BaseProcess.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Vorlix {

// Bits of the evaluation mask (VX_CONFIG_PP_TUV_EVALUATE).
const unsigned int kTransformUV_Scaling = 0x1;
const unsigned int kTransformUV_Rotation = 0x2;
const unsigned int kTransformUV_Translation = 0x4;
const unsigned int kTransformUV_All = 0x7;

/** One texture to re-point to a new set. */
struct TTUpdateInfo {
    TTUpdateInfo() : mUVSourceData(nullptr), mMaterial(nullptr), mSemantic(0), mIndex(0) {}

    /** The 4 data bytes of the texture's integer "$tex.uvwsrc", or null when
     *  it has none (the property is then added). */
    char* mUVSourceData;
    vxMaterial* mMaterial;
    unsigned int mSemantic;
    unsigned int mIndex;
};

/** One wanted output set: a transform of a source set and the textures that read it. */
struct STransformVecInfo : public vxUVTransform {
    /** mLockedPos of an entry that is not locked. */
    static const unsigned int kNotLocked = 0xEEEEEEEEu;
    /** mLockedPos while a lock is pending. */
    static const unsigned int kLockPending = 0xFFFFFFFFu;
    /** Rotations below this (half a degree) are not applied. */
    static constexpr float kMinRotation = 0.008726646f;

    STransformVecInfo()
        : mUVIndex(0), mMapModeU(vxTextureMapMode_Wrap), mMapModeV(vxTextureMapMode_Wrap), mLockedPos(kNotLocked) {}

    /** Translation, scaling and rotation each within 0.05. */
    bool operator==(const STransformVecInfo& o) const {
        const float e = 0.05f;
        return std::fabs(mTranslation.x - o.mTranslation.x) <= e && std::fabs(mTranslation.y - o.mTranslation.y) <= e &&
               std::fabs(mScaling.x - o.mScaling.x) <= e && std::fabs(mScaling.y - o.mScaling.y) <= e &&
               std::fabs(mRotation - o.mRotation) <= e;
    }
    bool operator!=(const STransformVecInfo& o) const { return !(*this == o); }

    bool IsUntransformed() const {
        return mScaling.x == 1.f && mScaling.y == 1.f && mTranslation.x == 0.f && mTranslation.y == 0.f &&
               mRotation < kMinRotation;
    }

    /** Translates, rotates about (0.5, 0.5) and scales about (0.5, 0.5); w becomes 0. */
    void Transform(vxVector3D* coords, unsigned int count) const;

    unsigned int mUVIndex;
    vxTextureMapMode mMapModeU;
    vxTextureMapMode mMapModeV;
    unsigned int mLockedPos;
    std::vector<TTUpdateInfo> mUpdateList;
};

/** The entries of one mesh's list of wanted sets by their source set and
 *  transform, so that a long list is not searched entry by entry. */
class TransformCells {
public:
    void Clear() {
        // A table that grew is let go, so that clearing stays cheap.
        if (!mCells.empty()) std::unordered_map<uint64_t, std::vector<unsigned int>>().swap(mCells);
        mFiled = 0;
    }
    /** The first entry of list (which only grows between calls) that reads
     *  `set` and equals info, or list.size(). */
    size_t Find(const std::vector<STransformVecInfo>& list, unsigned int set, const STransformVecInfo& info);

private:
    std::unordered_map<uint64_t, std::vector<unsigned int>> mCells;
    size_t mFiled = 0;
};

/** Points every listed texture to set n. */
void UpdateUVIndex(const std::vector<TTUpdateInfo>& updates, unsigned int n);

class TextureTransformProcess : public BaseProcess {
public:
    TextureTransformProcess();
    ~TextureTransformProcess() override;

    /** Active for vxProcess_TextureTransform. */
    bool IsActive(unsigned int flags) const override;
    /** Reads VX_CONFIG_PP_TUV_EVALUATE. */
    void SetupProperties(const Importer* importer) override;
    void Execute(vxScene* scene) override;

    /** Drops whole turns of rotation and, without a rotation, whole units of offset. */
    void PreProcessUVTransform(STransformVecInfo& info);

    /** Which transform parts are applied (kTransformUV_* bits). */
    unsigned int configFlags;

    /** How many times the last run looked at a mesh for a texture. */
    size_t GetNumMeshVisits() const { return mNumMeshVisits; }

private:
    void ProcessMesh(vxMesh* mesh, unsigned int meshIndex, std::vector<STransformVecInfo>& list,
                     std::vector<std::pair<unsigned int, TTUpdateInfo>>& skipped);

    unsigned int mInputSets = 0;
    unsigned int mOutputSets = 0;
    unsigned int mModifiedSets = 0;
    size_t mNumMeshVisits = 0;
};

} // namespace Vorlix
