/*
 * Turns counts of bones and weights into byte requests on the import's memory account.
 */
#include "common/SkinBudget.h"

#include <vorlix/mesh.h>

#include <limits>

namespace Vorlix {

const uint64_t SkinBudget::kWeightBytes = 2 * sizeof(vxVertexWeight);

SkinBudget::SkinBudget(uint64_t fileBytes) : mAccount(fileBytes) {}

bool SkinBudget::TakeWeights(uint64_t count, uint64_t bytesEach) {
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    // A product that would wrap is requested as the largest value instead of a small one; the zero
    // test keeps the division valid.
    return mAccount->TryTake(bytesEach && count > max / bytesEach ? max : count * bytesEach);
}

bool SkinBudget::TakeBones(uint64_t count) {
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    return mAccount->TryTake(count > max / sizeof(vxBone) ? max : count * sizeof(vxBone));
}

std::string SkinBudget::Message() const {
    return mAccount->Message("Bones and vertex weights");
}

} // namespace Vorlix
