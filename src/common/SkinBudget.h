// Books the bones and vertex weights one import makes in its memory account:
// meshes that each get bones of their own for weights they share, or vertices
// that share one long list of weights, would otherwise multiply them far beyond
// what the file holds.
#pragma once

#include "common/MemoryAccount.h"

#include <cstdint>
#include <string>

namespace Vorlix {

class SkinBudget {
public:
    /** fileBytes: the input, when no import is in progress. */
    explicit SkinBudget(uint64_t fileBytes);

    /** Books weights before they are made, each taking bytesEach while its mesh's bones are made
     *  (by default twice a vxVertexWeight); false, and nothing booked, past the allowance. */
    bool TakeWeights(uint64_t count, uint64_t bytesEach = kWeightBytes);
    /** Books mesh bones before they are made; the same. */
    bool TakeBones(uint64_t count);

    /** "Bones and vertex weights would take the import past its memory allowance ...". */
    std::string Message() const;

    /** A weight held twice while its bones are made. */
    static const uint64_t kWeightBytes;

private:
    AccountRef mAccount;
};

} // namespace Vorlix
