// What one Collada import makes beyond what its text spells out: the
// document's vertex streams and the scene's meshes, bones, morph targets,
// embedded texture copies and animation keys, booked in the import's memory
// account before they are allocated.
#pragma once

#include "common/MemoryAccount.h"

#include <cstdint>
#include <string>

namespace Vorlix {
namespace Collada {

class DataBudget {
public:
    /** inputBytes: the input, when no import is in progress. */
    explicit DataBudget(uint64_t inputBytes = 0) : mAccount(inputBytes) {}

    /** Books bytes; throws MemoryLimitError past the allowance. */
    void Take(uint64_t bytes) {
        mAccount->Take(bytes, "Vertex streams, faces, bone weights, morph targets, texture copies and animation keys",
                       "Collada: ");
    }

    /** The bytes the import has read so far. */
    uint64_t InputBytes() const { return mAccount->InputBytes(); }

private:
    AccountRef mAccount;
};

} // namespace Collada
} // namespace Vorlix
