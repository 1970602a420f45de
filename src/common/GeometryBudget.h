// Books the geometry a reader generates from little input (primitive shapes,
// subdivision) in the import's memory account, at kBytesPerCorner a corner. A
// caller may bound it lower still by a rate of corners per input byte
// (VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE, every file counting as
// kAllowanceBytes longer than it is, so small files can still make some).
#pragma once

#include "common/MemoryAccount.h"

#include <cstdint>
#include <string>

namespace Vorlix {

class Importer;

class GeometryBudget {
public:
    /** At the default rate, a sphere and a cone of the finest NFF tessellation. */
    static constexpr uint64_t kAllowanceBytes = 2048;
    /** Default rate: a default NFF sphere per 15-byte line, for small files. */
    static constexpr uint64_t kDefaultCornersPerByte = 1024;
    /** What a generated corner takes in a mesh: a position and a normal, and a third of a
     *  triangle with its index array. */
    static constexpr uint64_t kBytesPerCorner = 40;

    GeometryBudget(uint64_t inputBytes, uint64_t cornersPerByte);

    /** The rate set by VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE; negative counts as 0. */
    static uint64_t CornersPerByte(const Importer* importer);

    /** Whether corners more may be booked. */
    bool Fits(uint64_t corners) const;
    /** Books corners; throws DeadlyImportError, its text led by prefix, past the rate or the
     *  memory allowance. */
    void Take(uint64_t corners, const std::string& prefix);

    uint64_t Used() const { return mUsed; }

private:
    uint64_t mInputBytes;
    uint64_t mRateLimit;
    uint64_t mUsed = 0;
    AccountRef mAccount;
};

} // namespace Vorlix
