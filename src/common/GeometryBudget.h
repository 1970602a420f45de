// Bounds the geometry a reader generates from little input (primitive shapes,
// subdivision) to a number of corners per input byte. The rate a caller sets
// (every file counting as kAllowanceBytes longer than it is, so small files can
// still make some) can only lower the library's own bound: an allowance plus a
// few corners per byte, at most Limits::kMaxGeneratedCorners.
#pragma once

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

    GeometryBudget(uint64_t inputBytes, uint64_t cornersPerByte);

    /** The rate set by VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE; negative counts as 0. */
    static uint64_t CornersPerByte(const Importer* importer);

    /** The library's bound for inputBytes, whatever the rate. */
    static uint64_t MostFor(uint64_t inputBytes);

    /** Books corners; throws DeadlyImportError, its text led by prefix, past the limit. */
    void Take(uint64_t corners, const std::string& prefix);

    uint64_t Limit() const { return mLimit; }
    uint64_t Used() const { return mUsed; }

private:
    uint64_t mInputBytes;
    uint64_t mLimit;
    uint64_t mUsed = 0;
};

} // namespace Vorlix
