// Bounds the bones and vertex weights one import makes by the size of its file:
// meshes that each get bones of their own for weights they share, or vertices
// that share one long list of weights, would otherwise multiply them far beyond
// what the file holds.
#pragma once

#include <cstdint>

namespace Vorlix {

class SkinBudget {
public:
    /** Limits::kSkinMemoryAllowance and Limits::kSkinMemoryPerInputByte for each of fileBytes,
     *  and at most Limits::kMaxSkinInfluences weights. */
    explicit SkinBudget(uint64_t fileBytes);

    /** Books weights before they are made, each taking bytesEach while its mesh's bones are made
     *  (by default twice a vxVertexWeight); false, and nothing booked, past the limits. */
    bool TakeWeights(uint64_t count, uint64_t bytesEach = kWeightBytes);
    /** Books mesh bones before they are made; the same. */
    bool TakeBones(uint64_t count);

    /** A weight held twice while its bones are made. */
    static const uint64_t kWeightBytes;

private:
    uint64_t mWeightsLeft;
    uint64_t mBytesLeft;
};

} // namespace Vorlix
