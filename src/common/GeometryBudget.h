// Books the geometry a reader generates from little input (primitive shapes,
// subdivision) in the import's memory account, at kBytesPerCorner a corner. A
// caller may bound it lower still by a rate of corners per input byte
// (VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE, every file counting as
// kAllowanceBytes longer than it is, so small files can still make some).
//
// Where the reader chooses the level of detail (how finely a sphere is
// tessellated, how often a surface is refined), ChooseLevel picks the finest
// level the budget affords and remembers a lowering for the reader's one
// warning (LoweredMessage).
#pragma once

#include "common/MemoryAccount.h"

#include <cstdint>
#include <string>

namespace Vorlix {

class Importer;

/** What a level of detail costs: the corners it makes, and the bytes held only while they are made. */
struct GeometryCost {
    uint64_t corners = 0;
    uint64_t workBytes = 0;
};

class GeometryBudget {
public:
    /** At the default rate, a sphere and a cone of the finest NFF tessellation. */
    static constexpr uint64_t kAllowanceBytes = 2048;
    /** Default rate: a default NFF sphere per 15-byte line, for small files. */
    static constexpr uint64_t kDefaultCornersPerByte = 1024;
    /** What a generated corner takes in a mesh: a position and a normal, and a third of a
     *  triangle with its index array. */
    static constexpr uint64_t kBytesPerCorner = 40;
    /** The quarters of what the account leaves that a level the reader chooses may fill. The
     *  rest stays for what the import adds to the meshes: the reader's staging copy is gone once
     *  the scene is built, so the steps (normals, tangents: 36 bytes a corner) find room. */
    static constexpr uint64_t kChosenLevelQuarters = 3;

    GeometryBudget(uint64_t inputBytes, uint64_t cornersPerByte);

    /** The rate set by VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE; negative counts as 0. */
    static uint64_t CornersPerByte(const Importer* importer);

    /** Whether corners more may be booked. */
    bool Fits(uint64_t corners) const;
    /** Books corners; throws DeadlyImportError, its text led by prefix, past the rate or the
     *  memory allowance. Reserved corners are taken first. */
    void Take(uint64_t corners, const std::string& prefix);
    /** Books corners in the memory account ahead of Take, so that what a reader keeps can be
     *  built; false, and nothing booked, past the allowance. The rate is checked by Take. */
    bool Reserve(uint64_t corners);

    /** Whether a level the reader chooses may cost this: its corners within the rate and within
     *  kChosenLevelQuarters of what the account leaves (with the reserve), and with its working
     *  bytes within all of it. */
    bool Affords(const GeometryCost& cost) const;

    /** The finest level from wanted down to lowest whose cost (costOf(level), growing with the
     *  level) the budget affords; lowest when none is, whose booking may still fit or fail. A
     *  level below wanted is noted for LoweredMessage. */
    template <typename CostOf>
    unsigned int ChooseLevel(unsigned int wanted, unsigned int lowest, CostOf costOf) {
        if (wanted <= lowest) return wanted;
        GeometryCost refused = costOf(wanted);
        if (Affords(refused)) return wanted;
        unsigned int level = wanted - 1;
        for (; level > lowest; --level) {
            const GeometryCost cost = costOf(level);
            if (Affords(cost)) break;
            refused = cost;
        }
        NoteLowered(wanted, level, refused);
        return level;
    }

    /** Whether ChooseLevel lowered a level. */
    bool Lowered() const { return mLoweredFrom != 0; }
    /** The one warning of the lowerings: "<what> at level <lowest chosen> instead of <highest
     *  wanted> to fit <the rate or the memory allowance, and how to raise it>". */
    std::string LoweredMessage(const std::string& what) const;

    /** Books the working bytes of making geometry for its life. */
    class Work {
    public:
        /** Throws MemoryLimitError, its text led by prefix, past the allowance. */
        Work(GeometryBudget& budget, uint64_t bytes, const std::string& prefix);
        ~Work();
        Work(const Work&) = delete;
        Work& operator=(const Work&) = delete;

    private:
        GeometryBudget& mBudget;
        uint64_t mBytes;
    };

    uint64_t Used() const { return mUsed; }

private:
    /** refused: the cost of the level above the chosen one. */
    void NoteLowered(unsigned int wanted, unsigned int chosen, const GeometryCost& refused);
    bool WithinRate(uint64_t corners) const { return corners <= mRateLimit - mUsed; }
    std::string RateText() const;

    uint64_t mInputBytes;
    uint64_t mRateLimit;
    uint64_t mUsed = 0;
    uint64_t mReserved = 0;
    AccountRef mAccount;
    unsigned int mLoweredFrom = 0;
    unsigned int mLoweredTo = 0;
    bool mLoweredByRate = false;
};

} // namespace Vorlix
