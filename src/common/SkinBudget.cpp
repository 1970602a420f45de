#include "common/SkinBudget.h"

#include "common/InputLimits.h"

#include <vorlix/mesh.h>

#include <algorithm>

namespace Vorlix {

const uint64_t SkinBudget::kWeightBytes = 2 * sizeof(vxVertexWeight);

SkinBudget::SkinBudget(uint64_t fileBytes)
    : mWeightsLeft(Limits::kMaxSkinInfluences),
      mBytesLeft(Limits::kSkinMemoryAllowance +
                 std::min(fileBytes, uint64_t(1) << 40) * Limits::kSkinMemoryPerInputByte) {}

bool SkinBudget::TakeWeights(uint64_t count, uint64_t bytesEach) {
    if (count > mWeightsLeft || (bytesEach && count > mBytesLeft / bytesEach)) return false;
    mWeightsLeft -= count;
    mBytesLeft -= count * bytesEach;
    return true;
}

bool SkinBudget::TakeBones(uint64_t count) {
    if (count > mBytesLeft / sizeof(vxBone)) return false;
    mBytesLeft -= count * sizeof(vxBone);
    return true;
}

} // namespace Vorlix
