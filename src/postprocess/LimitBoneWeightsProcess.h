// Keeps only the strongest bone influences of every vertex.
#pragma once

#include <vorlix/BaseProcess.h>

namespace Vorlix {

/** Limits the number of bones that influence one vertex: keeps the strongest
 *  weights up to a maximum, rescales the kept ones to sum to 1 and deletes
 *  bones left without weights. */
class LimitBoneWeightsProcess : public BaseProcess {
public:
    /** Default number of influences kept per vertex. */
    static constexpr unsigned int kDefaultMaxWeights = 4;

    /** One influence on a vertex. */
    struct Weight {
        Weight() : mBone(0), mWeight(0.f) {}
        Weight(unsigned int bone, float weight) : mBone(bone), mWeight(weight) {}
        unsigned int mBone;
        float mWeight;
    };

    LimitBoneWeightsProcess();
    ~LimitBoneWeightsProcess() override;

    /** True when vxProcess_LimitBoneWeights is set. */
    bool IsActive(unsigned int flags) const override;
    /** Reads VX_CONFIG_PP_LBW_MAX_WEIGHTS. */
    void SetupProperties(const Importer* importer) override;
    void Execute(vxScene* scene) override;

    /** Limits the influences of one mesh; a mesh where no vertex exceeds the
     *  maximum stays unchanged. */
    void ProcessMesh(vxMesh* mesh);

    /** Number of influences kept per vertex. */
    unsigned int mMaxWeights;
};

} // namespace Vorlix
