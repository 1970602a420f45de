// Removes vertex data that cannot be right (INF/NaN components, arrays whose
// used elements are all identical, zero-length normals) and collapses
// animation tracks whose keys all hold the same value to one key.
#pragma once

#include <vorlix/BaseProcess.h>
#include <vorlix/anim.h>
#include <vorlix/mesh.h>

#include <vector>

namespace Vorlix {

class FindInvalidDataProcess : public BaseProcess {
public:
    FindInvalidDataProcess() = default;
    ~FindInvalidDataProcess() override = default;

    /** Active for vxProcess_FindInvalidData. */
    bool IsActive(unsigned int flags) const override;
    /** Any vertex format will do. */
    bool RequireVerboseFormat() const override { return false; }
    /** Reads VX_CONFIG_PP_FID_ANIM_ACCURACY. */
    void SetupProperties(const Importer* importer) override;
    /** Cleans every mesh and animation; meshes without usable positions are
     *  deleted and the nodes lose their references to them. A scene left
     *  without meshes is kept, flagged incomplete; only one without a root
     *  node makes it throw DeadlyImportError. */
    void Execute(vxScene* scene) override;

    /** 0 nothing found, 1 something was removed from the mesh, 2 the
     *  positions are unusable (and already deleted): the mesh must go. */
    int ProcessMesh(vxMesh* mesh);
    void ProcessAnimation(vxAnimation* anim);
    /** Replaces each key track whose keys all match by its first key. */
    void ProcessAnimationChannel(vxNodeAnim* channel);

    /** Whether no component of the two key values differs by more than
     *  accuracy; key times are not compared. */
    template <typename TKey>
    static bool EpsilonCompare(const TKey& a, const TKey& b, float accuracy);

    float GetAnimAccuracy() const { return mConfigEpsilon; }

private:
    float mConfigEpsilon = 0.f;
    // Per vertex: 1 when the checks skip it. Reused from mesh to mesh.
    std::vector<unsigned char> mIgnore;
};

template <>
bool FindInvalidDataProcess::EpsilonCompare<vxVectorKey>(const vxVectorKey& a, const vxVectorKey& b, float accuracy);
template <>
bool FindInvalidDataProcess::EpsilonCompare<vxQuatKey>(const vxQuatKey& a, const vxQuatKey& b, float accuracy);

} // namespace Vorlix
