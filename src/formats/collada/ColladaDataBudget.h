// What one Collada import may make beyond what its text spells out: the
// document's vertex streams and the scene's meshes, bones, morph targets,
// embedded texture copies and animation keys (Limits::kColladaDataAllowance).
// The bytes are booked before they are allocated.
#pragma once

#include "common/InputLimits.h"

#include <vorlix/DeadlyImportError.h>

#include <cstdint>
#include <limits>
#include <string>

namespace Vorlix {
namespace Collada {

class DataBudget {
public:
    explicit DataBudget(uint64_t inputBytes = 0) : mInputBytes(inputBytes) {
        const uint64_t rate = Limits::kColladaDataPerInputByte;
        const uint64_t max = std::numeric_limits<uint64_t>::max() - Limits::kColladaDataAllowance;
        mLimit = inputBytes > max / rate ? std::numeric_limits<uint64_t>::max()
                                         : Limits::kColladaDataAllowance + inputBytes * rate;
    }

    /** Books bytes; throws DeadlyImportError past the limit. */
    void Take(uint64_t bytes) {
        if (bytes > mLimit - mUsed) throw DeadlyImportError("Collada: " + Message());
        mUsed += bytes;
    }

    /** "The file would make more than N bytes of ...": the limit and what it is for. */
    std::string Message() const {
        return "The file would make more than " + std::to_string(mLimit) +
               " bytes of vertex streams, faces, bone weights, morph targets, texture copies and animation keys,"
               " the limit for " +
               std::to_string(mInputBytes) + " bytes of input";
    }

    uint64_t InputBytes() const { return mInputBytes; }

private:
    uint64_t mInputBytes;
    uint64_t mLimit;
    uint64_t mUsed = 0;
};

} // namespace Collada
} // namespace Vorlix
